#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Math.h"

// A bare holder of the matrices a render layer draws through; the screen
// camera sets its view by hand.
class CPBaseCamera : public IPMMObject {
public:
    int GetSize() const override { return 340; }
    std::string GetClassName() const override { return "CPBaseCamera"; }

    void SetViewMatrix(const Matrix4& matrix) { view = matrix; }

    Matrix4 view;
    Matrix4 projection;
    Matrix4 farProjection; // the projection with its far plane at 1000
    Matrix4 skyView;       // the view's rotation without its translation
    Matrix4 inverseSkyView;
};

// A camera with an eye, a target and a lens. Whoever changes eye, target or
// up sets viewDirty; whoever changes the lens sets projectionDirty. The
// matrices and planes are stale until the next Update.
class CPPerspectiveCamera : public CPBaseCamera {
public:
    enum FrustumPlane { Near, Far, Left, Right, Top, Bottom, PlaneCount };

    int GetSize() const override { return 744; }
    std::string GetClassName() const override { return "CPPerspectiveCamera"; }

    // Recomputes what is dirty, reading the screen size for the aspect.
    void Update();
    void Update(int screenWidth, int screenHeight);
    // False when all eight corners of the box lie on the outer side of one
    // plane (a corner on the plane counts as outside).
    bool IsBoxVisible(const Vec3& min, const Vec3& max) const;

    // Normals point into the view volume, not normalised.
    Plane planes[PlaneCount];
    Vec3 target;
    Vec3 eye;
    Vec3 up;
    float fieldOfView = 0; // vertical, radians
    float nearDistance = 0;
    float farDistance = 0;
    bool projectionDirty = false;
    bool viewDirty = false;
    Matrix4 viewProjection;
    Matrix4 inverseView; // the camera's world matrix
    Matrix4 inverseViewProjection;
    Matrix4 skyViewFarProjection;

private:
    void UpdatePlanes();
};

// The game camera's first view, which culling, sprites and the frame read;
// null until the game camera publishes it. Not an owner.
extern CPPerspectiveCamera* g_currentCamera;
