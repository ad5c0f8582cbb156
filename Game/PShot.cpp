/*
 * Holds the parsing, sheet and orientation helpers that every shot kind uses, along with CPShot's
 * common life. The constructor gives each shot its own mesh render object; Init takes the sound
 * from the last parameter; Launch records where and how the shot was fired and restarts the sound;
 * LoadModel copies a mesh into a kind; Refuse logs a rejected line.
 */
#include "Game/PShot.h"

#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PTokenizer.h"
#include "Platform/System.h"
#include "Render/PObjectLoader.h"
#include "Render/PRenderObject.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"

#include <cmath>

namespace {
// Below this an axis is taken as none: the formula's turn is undefined there.
constexpr float kDegenerateAxis = 1e-6f;
// Every shot carries this name, and LoadModel restores it after copying a model.
const char kShotObjectName[] = "CPShot";
} // namespace

// The axis is n x (0,-1,0) and acos(-n.y) is the angle between -y and n. When n lies along y, or
// is zero, the axis vanishes, so the two fixed answers take over.
Quaternion ShotRotation(const Vec3& direction)
{
    const Vec3 n = Vec3Normalize(direction);
    const Vec3 axis(n.z, 0, -n.x);
    if (Vec3Length(axis) < kDegenerateAxis)
        return n.y > 0 ? Quaternion(0, 0, 1, 0) : Quaternion();
    return QuaternionRotationAxis(axis, -static_cast<float>(SafeAcos(-n.y)));
}

// Only the upper bounds are checked here; MakeSheetFrames is the one that rejects sides below 1.
bool ShotSheetFits(std::int32_t columns, std::int32_t rows, std::int32_t spriteCount)
{
    return columns <= kLargestSheetSide && rows <= kLargestSheetSide && spriteCount <= kMostShotSprites;
}

// For a 2 x 2 sheet, frame 3 is {0.5, 0.5, 1, 1}. At most 256 x 256 = 65536 frames are reserved.
std::vector<SheetFrame> MakeSheetFrames(std::int32_t columns, std::int32_t rows)
{
    std::vector<SheetFrame> frames;
    if (columns <= 0 || rows <= 0 || columns > kLargestSheetSide || rows > kLargestSheetSide)
        return frames;
    frames.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    const float cw = 1.0f / static_cast<float>(columns);
    const float rh = 1.0f / static_cast<float>(rows);
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < columns; ++c)
            frames.push_back({static_cast<float>(c) * cw, static_cast<float>(r) * rh, static_cast<float>(c + 1) * cw,
                              static_cast<float>(r + 1) * rh});
    return frames;
}

// Text that fails to parse, such as "none", reads as 0.
float ShotFloat(const std::string& text)
{
    float value = 0;
    return ParseFloatText(text, value) ? value : 0.0f;
}

std::int32_t ShotInt(const std::string& text)
{
    std::int32_t value = 0;
    return ParseIntText(text, value) ? value : 0;
}

// Returns 1 exactly when Rand gives its maximum.
float ShotRandom()
{
    return static_cast<float>(Platform::Rand()) / static_cast<float>(Platform::RAND_MAX_VALUE);
}

// The render object is kept in m_shotRenderObject as well as being registered as the mesh.
CPShot::CPShot(const std::string& prototypeName) : CPGameObject(kShotObjectName), m_prototypeName(prototypeName)
{
    m_shotRenderObject = new CPRenderObject(this);
    SetRenderObject(m_shotRenderObject, RENDER_KIND_MESH);
}

CPShot::~CPShot() = default;

// The last parameter reads "file,mode". The old sound is dropped before "none" or an empty file
// name returns, so a silent line leaves no sound behind. Any mode other than "2d" loads the sound
// as positional. A sound that loads but is not valid is discarded.
bool CPShot::Init(const std::vector<std::string>& parameters)
{
    if (parameters.empty())
        return Refuse("no parameters");
    CPTokenizer tokenizer(parameters.back(), ",", true);
    std::string mode;
    tokenizer.NextToken(m_soundFile);
    tokenizer.NextToken(mode);
    m_sound.Reset();
    m_sound2D = mode == "2d";
    if (m_soundFile == "none" || m_soundFile.empty())
        return true;
    if (CNSoundCache* cache = CNSoundCache::GetInstance())
        m_sound = cache->GetOrLoad(m_soundFile, !m_sound2D, false);
    if (m_sound && !m_sound->IsValid())
        m_sound.Reset();
    return true;
}

// The sound is stopped and rewound before it plays, so a shot taken from the pool replays it from
// the start. A 3D sound is placed at the launch point with zero velocity.
void CPShot::Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> /*owner*/,
                    std::int32_t /*extra*/)
{
    m_launchValue = value;
    m_shotPosition = position;
    m_shotDirection = direction;
    FaceDirection(direction);
    if (m_sound) {
        if (!m_sound2D)
            SetSound3DPosition(m_sound, position, Vec3());
        m_sound->Stop();
        m_sound->Rewind();
        m_sound->Play(0, 0);
    }
}

// Copies the sound handle, the file name and the mode, so the clone needs no cache lookup.
void CPShot::CopySoundTo(CPRefPtr<CPShot> target) const
{
    if (!target)
        return;
    target->m_sound = m_sound;
    target->m_sound2D = m_sound2D;
    target->m_soundFile = m_soundFile;
}

void CPShot::FaceDirection(const Vec3& direction)
{
    SetRotation(ShotRotation(direction));
}

// A missing loader counts as a failed load.
bool CPShot::LoadModel(const std::string& name)
{
    CPObjectLoader* loader = CPObjectLoader::GetInstance();
    CPRefPtr<CPGameObject> model = loader ? loader->LoadObject(name, 20) : CPRefPtr<CPGameObject>();
    if (!model)
        return Refuse("its model cannot be loaded");
    CopyFrom(model);
    // The copy takes the model's name; a shot answers to its own.
    SetName(kShotObjectName);
    return true;
}

bool CPShot::Refuse(const char* reason) const
{
    // The log line names the prototype, so a refused weapons line can be found by its name.
    CPLog::GetInstance()->Write(0, "weapons.dat: \"%s\" makes no shot: %s\n", m_prototypeName.c_str(), reason);
    return false;
}
