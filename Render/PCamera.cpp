/*
 * Keeps a perspective camera's matrices and frustum in step with its eye, target, up and lens.
 * Update rebuilds only the parts whose dirty flag is set, and keeps a new view or projection only
 * when it is finite and invertible. If anything changed, it then recomputes the combined matrices
 * and the planes. IsBoxVisible tests boxes against the planes from the last successful update.
 */
#include "Render/PCamera.h"

#include "Core/PSettingsManager.h"

#include <cmath>

CPPerspectiveCamera* g_currentCamera = nullptr;

namespace {

// True only when every entry is finite.
bool IsFinite(const Matrix4& m)
{
    for (const auto& row : m.m)
        for (float value : row)
            if (!std::isfinite(value))
                return false;
    return true;
}

} // namespace

void CPPerspectiveCamera::Update()
{
    // Takes the aspect from the global screen size.
    Update(g_screenWidth, g_screenHeight);
}

void CPPerspectiveCamera::Update(int screenWidth, int screenHeight)
{
    // The flags are cleared even when a new matrix is rejected, so a rejected change is not
    // retried until something marks it dirty again.
    bool changed = false;
    if (viewDirty) {
        viewDirty = false;
        // An eye on its target, or an up along the line of sight, gives no
        // view; the camera keeps its last one rather than culling with NaN.
        Matrix4 newView = MatrixLookAtLH(eye, target, up);
        Matrix4 newInverse;
        // Looking from the origin along the same direction drops the eye's position, so the sky
        // stays centred on the camera.
        Matrix4 newSkyView = MatrixLookAtLH(Vec3(0, 0, 0), target - eye, up);
        Matrix4 newInverseSky;
        if (MatrixInverse(newInverse, newView) && MatrixInverse(newInverseSky, newSkyView)) {
            view = newView;
            inverseView = newInverse;
            skyView = newSkyView;
            inverseSkyView = newInverseSky;
            changed = true;
        }
    }
    if (projectionDirty) {
        projectionDirty = false;
        // A zero screen size or a lens with no depth keeps the last projection.
        if (screenWidth > 0 && screenHeight > 0) {
            float aspect = float(screenWidth) / float(screenHeight);
            Matrix4 newProjection = MatrixPerspectiveFovLH(fieldOfView, aspect, nearDistance, farDistance);
            // The sky uses its own far plane at 1000, whatever farDistance is.
            Matrix4 newFar = MatrixPerspectiveFovLH(fieldOfView, aspect, nearDistance, 1000);
            Matrix4 check;
            if (IsFinite(newProjection) && IsFinite(newFar) && MatrixInverse(check, newProjection)) {
                projection = newProjection;
                farProjection = newFar;
                changed = true;
            }
        }
    }
    if (!changed)
        return;

    viewProjection = view * projection;
    skyViewFarProjection = skyView * farProjection;
    // A singular product leaves the previous planes in place.
    if (MatrixInverse(inverseViewProjection, viewProjection))
        UpdatePlanes();
}

void CPPerspectiveCamera::UpdatePlanes()
{
    // Unprojects the eight clip-space corners back to world space, with depth 0 on the near plane
    // and 1 on the far.
    auto corner = [this](float x, float y, float z) {
        return Vec3TransformCoord(Vec3(x, y, z), inverseViewProjection);
    };
    const Vec3 nLL = corner(-1, -1, 0), nRL = corner(1, -1, 0), nLU = corner(-1, 1, 0), nRU = corner(1, 1, 0);
    const Vec3 fLL = corner(-1, -1, 1), fRL = corner(1, -1, 1), fLU = corner(-1, 1, 1), fRU = corner(1, 1, 1);
    // Each point triple is ordered so that the plane's normal faces into the volume.
    planes[Near] = PlaneFromPoints(nLL, nRL, nLU);
    planes[Far] = PlaneFromPoints(fLU, fRU, fRL);
    planes[Left] = PlaneFromPoints(nLU, fLU, fLL);
    planes[Right] = PlaneFromPoints(fRU, nRU, fRL);
    planes[Top] = PlaneFromPoints(nLU, nRU, fLU);
    planes[Bottom] = PlaneFromPoints(nRL, nLL, fLL);
}

bool CPPerspectiveCamera::IsBoxVisible(const Vec3& min, const Vec3& max) const
{
    for (const Plane& plane : planes) {
        bool anyInside = false;
        // Stops at the first corner strictly inside; a box wholly behind the near plane has every
        // corner at or below zero for Near and is culled.
        for (int i = 0; i < 8 && !anyInside; ++i) {
            Vec3 corner((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
            anyInside = PlaneDotCoord(plane, corner) > 0;
        }
        if (!anyInside)
            return false;
    }
    return true;
}
