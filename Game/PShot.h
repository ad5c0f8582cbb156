#pragma once

#include "Game/PGameObject.h"
#include "Platform/Math.h"

#include <cstdint>
#include <string>
#include <vector>

class CNSound;
class CPRenderObject;

// Everything the game fires, drops or sets off. A kind reads its parameters
// of "Data\weapons.dat" in Init, is cloned from its prototype when its pool
// is empty, and lives from Launch until Update answers false.
class CPShot : public CPGameObject {
public:
    explicit CPShot(const std::string& prototypeName);
    ~CPShot() override;

    // A new shot of the same kind that can be launched in place of this one.
    virtual CPRefPtr<CPShot> Clone() = 0;
    // One frame of the shot's life; false once it is finished.
    virtual bool Update() = 0;
    const std::string& GetPrototypeName() const { return m_prototypeName; }
    // Reads the kind's parameters by position, then the sound from the last
    // one. False when the line cannot make a working prototype.
    virtual bool Init(const std::vector<std::string>& parameters);
    // Stores the launch, turns the shot to the direction and starts the
    // sound; placing the object is the kind's. The owner is dropped.
    virtual void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                        std::int32_t extra);
    void CopySoundTo(CPRefPtr<CPShot> target) const;

    // A level stop takes the shot out of its flight; kinds that hold state
    // outside the shot give it back here.
    virtual void OnDropped() {}

    const Vec3& GetShotPosition() const { return m_shotPosition; }
    const Vec3& GetShotDirection() const { return m_shotDirection; }
    float GetLaunchValue() const { return m_launchValue; }
    const CPRefPtr<CNSound>& GetSound() const { return m_sound; }
    bool IsSound2D() const { return m_sound2D; }
    const std::string& GetSoundFile() const { return m_soundFile; }

protected:
    // Turns the object (and its body) so that its local -y axis points
    // along `direction`.
    void FaceDirection(const Vec3& direction);
    // A model-carrying kind: "Data\Meshes\<name>" copied into this shot.
    bool LoadModel(const std::string& name);
    // A reported refusal of the line; always false.
    bool Refuse(const char* reason) const;

    Vec3 m_shotPosition;
    Vec3 m_shotDirection;
    std::string m_prototypeName;
    CPRefPtr<CNSound> m_sound;
    std::string m_soundFile;
    float m_launchValue = -1.0f;
    bool m_sound2D = false;
    CPRefPtr<CPRenderObject> m_shotRenderObject;
};

// The rotation that turns the local -y axis onto `direction`; the identity
// for a zero direction, half a turn about z for +y.
Quaternion ShotRotation(const Vec3& direction);

// One cell of a texture sheet.
struct SheetFrame {
    float uMin = 0;
    float vMin = 0;
    float uMax = 1;
    float vMax = 1;
};

// A sheet's side, in cells, as for the particles' frame grids: a table's
// columns times rows would otherwise pass the int range, or the memory.
constexpr std::int32_t kLargestSheetSide = 256;
// A sprite child each: more than a screen shows, far less than a table could ask.
constexpr std::int32_t kMostShotSprites = 1000;
// Whether a table's sheet and sprite count keep within those bounds.
bool ShotSheetFits(std::int32_t columns, std::int32_t rows, std::int32_t spriteCount);
constexpr char kShotSheetTooLarge[] = "its sheet has more than 256 columns or rows, or it has more than 1000 sprites";

// The cells of a sheet of columns x rows, in row order: frame r x columns + c
// is {c / columns, r / rows, (c + 1) / columns, (r + 1) / rows}. None for a
// side below 1 or above kLargestSheetSide.
std::vector<SheetFrame> MakeSheetFrames(std::int32_t columns, std::int32_t rows);

// Parameter helpers: numbers in the "C" locale, 0 where the text is none.
float ShotFloat(const std::string& text);
std::int32_t ShotInt(const std::string& text);
// A random fraction in [0, 1] from the engine's generator.
float ShotRandom();
