#pragma once

#include "Core/IPTask.h"
#include "Game/PGameObject.h"
#include "Game/PVehicleObject.h"
#include "Physics/PPhysicData.h"
#include "Platform/Physics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The terrain height under the player's vehicle, published by the terrain
// query for the camera.
extern float g_playerTerrainHeight;

// What the contact handling and the terrain query ask of the running game.
// The game world installs these; a missing hook answers "nothing": no level,
// no player, nothing sent or spawned.
class CPRenderObject;

struct PhysicsGameHooks {
    // True while a capsize may end the run: a level runs, it is not finished,
    // and its player vehicle, if it has one, is not defeated.
    std::function<bool()> canEndRun;
    std::function<CPGameObject*()> playerVehicle;
    std::function<void(const char* script, const char* command, const char* parameters)> sendCommandByName;
    std::function<void(const char* prototype, const Vec3& position, const Vec3& direction, float value)> spawnShot;
    std::function<void(float jolt)> setCameraJolt;
};

// The level's terrain mesh as the renderer holds it: vertices whose first
// three floats are the position, 16-bit indices three per triangle, and the
// owner's world matrix.
struct TerrainMesh {
    const void* vertices = nullptr;
    std::int32_t vertexStride = 48;
    std::int32_t vertexCount = 0;
    const std::uint16_t* indices = nullptr;
    std::int32_t indexCount = 0;
    Matrix4 world;
    // What reports call the mesh (its file); empty: "the terrain mesh".
    std::string name;
};

// The road mesh's vertices and indices as they lie, placed by `world`.
TerrainMesh TerrainMeshOf(CPRenderObject& road, const Matrix4& world, const std::string& name = std::string());

// One 7 x 7 unit cell of the terrain grid: the triangles that overlap it.
struct TerrainCell {
    std::int32_t count = 0;
    std::vector<std::int32_t> triangles;
};

struct PendingRemoval {
    Platform::PhysicsBody* rigidBody = nullptr;
    Platform::PhysicsBody* animatedBody = nullptr;
    std::int32_t countdown = 0;
};

constexpr float kPhysicsStep = 1.0f / 150.0f;
constexpr float kPhysicsTimeRate = 1.5f;
constexpr float kTerrainCellSize = 7.0f;
// One over the cell size, rounded slightly above 1/7.
constexpr float kTerrainCellFactor = 0.14285715f;
// What one grid may cost: at most this many columns and rows (32 MB of
// cells), and at most this many cell visits over all its triangles' ranges:
// one triangle over the whole largest grid, or some 100,000 small triangles.
// A mesh past either gets cells just wide enough to keep within both.
constexpr std::int32_t kTerrainGridMostCells = 1024;
constexpr std::int64_t kTerrainGridMostVisits = 1024 * 1024;

// Materials and collision identifiers the world is built with.
enum PhysicsMaterial : std::int32_t {
    MATERIAL_TERRAIN = 0,
    MATERIAL_VEHICLE = 1,
    MATERIAL_LEVEL_OBJECT = 2,
    MATERIAL_ANIMATED = 3,
    MATERIAL_WINDOW_OBJECT = 4,
    MATERIAL_WRECK = 5,
};
constexpr std::int32_t kAnimatedCollisionId = 2;

// What the last terrain grid build cost: the triangles measured while its
// cell size was chosen, and the cells visited to list the triangles.
struct TerrainGridWork {
    std::int64_t trianglesMeasured = 0;
    std::int64_t cellVisits = 0;
};

// A point-in-triangle test on x and y.
using PointInTriangleTest = bool (*)(const Vec3& point, const Vec3& a, const Vec3& b, const Vec3& c);

// The rigid-body world of a running level: a level task that steps the world
// in fixed steps at 1.5 times the frame clock and copies the results back
// into the scene objects.
class CPPhysics : public IPTask {
public:
    // Added when a level starts: after the weapons system, before the
    // level's update.
    static constexpr std::int32_t kPriority = 400;

    CPPhysics();
    ~CPPhysics() override;

    static CPPhysics* GetInstance();
    // Makes the physics owner with the installed factory (a plain CPPhysics
    // unless a build installed its own); an empty factory restores it.
    static CPRefPtr<CPPhysics> Create();
    static void SetFactory(std::function<CPPhysics*()> factory);

    int GetSize() const override { return 128; }
    std::string GetClassName() const override { return "CPPhysics"; }
    void Update() override;
    void Stop() override;
    std::int32_t GetType() const override { return TASK_TYPE_LEVEL; }

    // The three vectors are the level loader's and are not used.
    virtual void CreateSimulator(const Vec3& unused1 = Vec3(), const Vec3& unused2 = Vec3(),
                                 const Vec3& unused3 = Vec3());
    void DestroySimulator();
    Platform::PhysicsSimulator* GetSimulator() const { return m_simulator.get(); }

    // Each takes the object as a counted reference, as callers hold it, or
    // as a plain pointer: wrapping an object that nothing holds yet in a
    // temporary reference would queue it for deletion.
    void AddObject(CPGameObject* object, bool active, std::int32_t material);
    void AddObject(const CPRefPtr<CPGameObject>& object, bool active, std::int32_t material)
    {
        AddObject(object.Get(), active, material);
    }
    void CreateBodies(CPPhysicData* data, const Vec3& position, const Quaternion& rotation, bool active,
                      std::int32_t material);
    void CreateBodies(const CPRefPtr<CPPhysicData>& data, const Vec3& position, const Quaternion& rotation, bool active,
                      std::int32_t material)
    {
        CreateBodies(data.Get(), position, rotation, active, material);
    }
    void RemoveBody(CPPhysicData* data);
    void RemoveBody(const CPRefPtr<CPPhysicData>& data) { RemoveBody(data.Get()); }
    virtual void AttachCar(CPVehicleObject* vehicle, bool player);
    void AttachCar(const CPRefPtr<CPVehicleObject>& vehicle, bool player) { AttachCar(vehicle.Get(), player); }
    void SetCarControls(CPVehicleObject* vehicle, float throttle, float steering);
    void SetCarControls(const CPRefPtr<CPVehicleObject>& vehicle, float throttle, float steering)
    {
        SetCarControls(vehicle.Get(), throttle, steering);
    }
    void SyncObjects();
    void ActivateObject(CPGameObject* object);
    void ActivateObject(const CPRefPtr<CPGameObject>& object) { ActivateObject(object.Get()); }
    void DeactivateObject(CPGameObject* object);
    void DeactivateObject(const CPRefPtr<CPGameObject>& object) { DeactivateObject(object.Get()); }

    // Contacts: the world's collision callback.
    virtual void OnCollision(const Platform::PhysicsCollisionInfo& info);

    // Terrain grid and queries. A new grid also replaces the world's terrain.
    // A mesh with a vertex that is not finite or lies outside the world bound
    // is refused with a report: no grid and no terrain; false then.
    bool BuildTerrainGrid(const TerrainMesh& mesh);
    // The level's ground plane render object, kept with the terrain.
    void AddGroundMesh(const CPRefPtr<IPMMObject>& renderObject) { m_groundMeshes.push_back(renderObject); }
    const std::vector<CPRefPtr<IPMMObject>>& GetGroundMeshes() const { return m_groundMeshes; }
    void QueryTerrainTriangles(const Vec3& minimum, const Vec3& maximum, Platform::PhysicsBody* body,
                               const std::int32_t*& candidates, std::int32_t& candidateCount);
    Vec4 CellFromPosition(const Vec3& position) const;
    const TerrainCell& GetCell(const Vec4& cell) const;
    bool CellHasTriangle(std::int32_t triangle, const Vec4& cell) const;

    // The grid's cell size and one over it (rounded as the build rounds it);
    // set before the grid is built.
    void SetTerrainCellSize(float size, float factor)
    {
        m_cellSize = m_gridCellSize = size;
        m_cellFactor = m_gridCellFactor = factor;
    }
    float GetTerrainCellSize() const { return m_cellSize; }
    // The cell size of the grid built last: the one above unless the mesh
    // was too large for it.
    float GetGridCellSize() const { return m_gridCellSize; }
    // Whether the terrain query publishes the player's terrain height.
    void SetPublishPlayerTerrainHeight(bool publish) { m_publishPlayerHeight = publish; }
    // The corner test of the grid's triangle-cell overlap; null: the game's.
    void SetCornerTest(PointInTriangleTest test) { m_cornerTest = test; }

    void SetGameHooks(PhysicsGameHooks hooks) { m_hooks = std::move(hooks); }
    const PhysicsGameHooks& GetGameHooks() const { return m_hooks; }

    // Called by a physics data that dies holding the object's place.
    void ForgetData(CPPhysicData* data);

    // State, readable by tests and the shadow decal.
    float GetGraveyardHeight() const { return m_graveyardHeight; }
    float GetAccumulator() const { return m_accumulator; }
    const std::vector<PendingRemoval>& GetPendingRemovals() const { return m_pendingRemovals; }
    const std::vector<CPGameObject*>& GetActiveSet() const { return m_activeSet; }
    std::int32_t GetGridWidth() const { return m_gridWidth; }
    std::int32_t GetGridHeight() const { return m_gridHeight; }
    const Vec3& GetGridOrigin() const { return m_gridOrigin; }
    const std::vector<Vec4>& GetTerrainVertices() const { return m_vertices; }
    const std::vector<Platform::PhysicsTerrainTriangle>& GetTerrainTriangles() const { return m_triangles; }
    const TerrainGridWork& GetGridWork() const { return m_gridWork; }

protected:
    // Replaces any world by `simulator` and gives it the terrain query and
    // the grid's terrain; the caller sets its materials and contacts.
    void InstallSimulator(std::unique_ptr<Platform::PhysicsSimulator> simulator);

private:
    void ParkBody(Platform::PhysicsBody* body);
    void ReleaseDataBodies(CPPhysicData& data);
    // Sizes the grid for the cells `scale` times the set size wide, over the
    // bounds from the origin `m_gridOrigin` to `maximum`.
    void SizeGrid(std::int32_t scale, const Vec3& maximum);
    // The cells the build would visit with the current sizes; counting stops
    // past `limit`.
    std::int64_t CountGridVisits(const TerrainMesh& mesh, std::int64_t limit);
    void ChooseGridCells(const TerrainMesh& mesh, const Vec3& maximum);
    // The explosions of the objects struck during the last step.
    void SpawnStrikeExplosions();

    // Cells indexed [column][row].
    std::vector<std::vector<TerrainCell>> m_cells;
    Vec3 m_gridOrigin;
    float m_graveyardHeight = -1000.0f;
    std::vector<PendingRemoval> m_pendingRemovals;
    // Objects whose bodies the world moves, in the order they joined (no
    // reference held: a physics data that dies takes its owner out).
    std::vector<CPGameObject*> m_activeSet;
    std::unique_ptr<Platform::PhysicsSimulator> m_simulator;
    float m_accumulator = 0;
    std::int32_t m_gridWidth = 0;
    std::int32_t m_gridHeight = 0;
    std::vector<Vec4> m_vertices;
    std::vector<Platform::PhysicsTerrainTriangle> m_triangles;
    std::int32_t m_vertexCount = 0;
    std::int32_t m_triangleCount = 0;
    TerrainGridWork m_gridWork;

    // Every physics data that holds a body, so that destroying the world
    // can clear their handles.
    std::vector<CPPhysicData*> m_dataWithBodies;
    PhysicsGameHooks m_hooks;
    // Set while the world steps; the places of objects struck meanwhile.
    bool m_stepping = false;
    std::vector<Vec3> m_strikes;
    // Query scratch: the cells around a body, kept to avoid allocating per query.
    std::vector<Vec4> m_queryCells;
    std::vector<CPRefPtr<IPMMObject>> m_groundMeshes;
    bool m_candidateOverflowReported = false;
    float m_cellSize = kTerrainCellSize;
    float m_cellFactor = kTerrainCellFactor;
    // The cells of the grid in use.
    float m_gridCellSize = kTerrainCellSize;
    float m_gridCellFactor = kTerrainCellFactor;
    bool m_publishPlayerHeight = true;
    PointInTriangleTest m_cornerTest = nullptr;
};

// Plane geometry of the terrain grid, on x and y only.
enum EdgeClassification : std::int32_t {
    EDGE_LEFT = 0,
    EDGE_RIGHT = 1,
    EDGE_BEYOND = 2,
    EDGE_BEHIND = 3,
    EDGE_BETWEEN = 4,
    EDGE_ORIGIN = 5,
    EDGE_DESTINATION = 6,
};
std::int32_t ClassifyPointToEdge(const Vec3& point, const Vec3& edgeStart, const Vec3& edgeEnd);
// Inside or on the boundary of a triangle wound clockwise seen from above.
bool PointInTriangle2D(const Vec3& point, const Vec3& a, const Vec3& b, const Vec3& c);
bool SegmentsIntersect2D(const Vec3& p1, const Vec3& p2, const Vec3& q1, const Vec3& q2);
// Corners (x0, y0), (x1, y0), (x0, y1), (x1, y1) in that order; the triangle
// may be wound either way. `cornerTest`, when given, replaces the corner test.
bool TriangleOverlapsRect(const Vec3 corners[4], const Vec3& a, const Vec3& b, const Vec3& c,
                          PointInTriangleTest cornerTest = nullptr);
