#pragma once

#include "Core/IPMMObject.h"
#include "Core/PHashTable.h"
#include "Platform/Result.h"

#include <cstdint>
#include <string>

// Binds one setting variable to its name: reads and writes it as text.
class CPDator : public IPMMObject {
public:
    int GetSize() const override { return 24; }
    std::string GetClassName() const override { return "CPDator"; }

    virtual void SetFromText(const std::string& text) = 0;
    virtual void AddFromText(const std::string& text) = 0;
    virtual void SubtractFromText(const std::string& text) = 0;
    virtual bool EqualsText(const std::string& text) const = 0;
    virtual bool NotEqualsText(const std::string& text) const = 0;
    virtual bool IsList() const = 0;
    virtual std::string ToText() const = 0;
};

// An int32 setting. Text is read as a formatted stream reads an integer
// ("640.5" gives 640); text that does not begin with a number leaves the
// variable as it was.
class CPIntDator : public CPDator {
public:
    explicit CPIntDator(std::int32_t* variable) : m_variable(variable) {}

    void SetFromText(const std::string& text) override;
    void AddFromText(const std::string& text) override;
    void SubtractFromText(const std::string& text) override;
    bool EqualsText(const std::string& text) const override { return ToText() == text; }
    bool NotEqualsText(const std::string& text) const override { return !EqualsText(text); }
    bool IsList() const override { return false; }
    std::string ToText() const override;

private:
    std::int32_t* m_variable; // a global that outlives every dator
};

// A float setting, written as printf's "%g" writes it ("0.5", "0.2"), always
// in the "C" locale. Text that does not begin with a number leaves the
// variable as it was.
class CPFloatDator : public CPDator {
public:
    explicit CPFloatDator(float* variable) : m_variable(variable) {}

    void SetFromText(const std::string& text) override;
    void AddFromText(const std::string& text) override;
    void SubtractFromText(const std::string& text) override;
    bool EqualsText(const std::string& text) const override { return ToText() == text; }
    bool NotEqualsText(const std::string& text) const override { return !EqualsText(text); }
    bool IsList() const override { return false; }
    std::string ToText() const override;

protected:
    float* m_variable; // a global that outlives every dator
};

// A float setting that only makes sense within a range (a volume, 0 to 1):
// a value outside it is reported under the setting's name and the nearest
// end is kept.
class CPRangedFloatDator : public CPFloatDator {
public:
    CPRangedFloatDator(float* variable, std::string name, float low, float high)
        : CPFloatDator(variable), m_name(std::move(name)), m_low(low), m_high(high)
    {
    }

    void SetFromText(const std::string& text) override;
    void AddFromText(const std::string& text) override;
    void SubtractFromText(const std::string& text) override;

private:
    void KeepInRange(const std::string& text);

    std::string m_name;
    float m_low;
    float m_high;
};

// Reads the leading number of a text as a formatted stream read does;
// false when the text does not begin with one. Both read in the "C" locale.
bool ParseIntText(const std::string& text, std::int32_t& value);
bool ParseFloatText(const std::string& text, float& value);

// The settings: every variable bound by name, read from and written to
// "config.cfg". A singleton created first at start-up.
class CPSettingsManager {
public:
    CPSettingsManager();
    virtual ~CPSettingsManager();
    CPSettingsManager(const CPSettingsManager&) = delete;
    CPSettingsManager& operator=(const CPSettingsManager&) = delete;

    static CPSettingsManager* GetInstance();

    void CreateStandardSettings();
    void Register(const std::string& name, const CPRefPtr<CPDator>& dator);
    // The dator of a name (case-sensitive), or null.
    CPDator* Find(const std::string& name) const;

    // Reads a settings file from disk only; a missing file changes nothing.
    void LoadFromFile(const std::string& path);
    void ParseLine(const std::string& line);
    void SetByName(const std::string& name, const std::string& value, int sign);
    // Writes every setting as "%s = %s\r\n" in the table's order. Callers
    // never report a failure; the result is there for those who care.
    HRESULT SaveToFile(const std::string& path) const;

    // Releases the globals that hold the standard dators; the table keeps them.
    void ReleaseGlobalSettings();

    // The names in the table's order (the order of the written file).
    std::vector<std::string> Names() const { return m_table.Keys(); }

private:
    HashTable<CPRefPtr<CPDator>> m_table;
    // The kernel's loop end releases the globals while the manager lives.
    int m_afterLoopHook = 0;
};

// The screen size a player gets when "config.cfg" names none, or one that
// cannot be used.
constexpr std::int32_t kDefaultScreenWidth = 640;
constexpr std::int32_t kDefaultScreenHeight = 480;
// The sound format a player gets when "config.cfg" names none, or one the
// sound device refuses.
constexpr std::int32_t kDefaultChannels = 2;
constexpr std::int32_t kDefaultFrequency = 22050;
constexpr std::int32_t kDefaultBitrate = 8;
// How far the view reaches when "config.cfg" names no distance, or one that
// does not lie beyond the cameras' near plane.
constexpr std::int32_t kDefaultDistance = 200;
constexpr float kCameraNearPlane = 1.0f;

// How far the view reaches: `distance`, or the default while `distance`
// would end the view before its near plane and so show nothing. The
// setting itself keeps what was read.
std::int32_t ViewDistance();

// Puts every standard setting variable back to its default (tests, and a
// second manager in one run).
void RestoreDefaultSettings();

// The standard settings' variables, read directly by the subsystems.
extern std::int32_t g_screenWidth;
extern std::int32_t g_screenHeight;
extern std::int32_t g_screenBPP;
extern std::int32_t g_fullScreen;
extern std::int32_t g_weight_div;
extern std::int32_t g_static;
extern std::int32_t g_rolling;
extern std::int32_t g_texlod;
extern std::int32_t g_quadlevels;
extern std::int32_t g_bboxes;
extern std::int32_t g_channels;
extern std::int32_t g_frequency;
extern std::int32_t g_bitrate;
extern float g_soundVolume;
extern float g_musicVolume;
extern float g_mouse;
extern float g_plane;
extern std::int32_t g_cam_speed;
extern std::int32_t g_distance;
extern std::int32_t g_startmenu;
extern float g_friction;
extern float g_restitution;
extern std::int32_t g_shadows;
extern std::int32_t g_bloom;
extern std::int32_t g_lensflare;
extern std::int32_t g_dust;
extern std::int32_t g_wheel;
extern std::int32_t g_psystems;
extern std::int32_t g_weather;
extern std::int32_t g_blur;
extern std::int32_t g_contrast;

// The standard dators, each also held by the table.
extern CPRefPtr<CPDator> g_screenWidthDator;
extern CPRefPtr<CPDator> g_screenHeightDator;
extern CPRefPtr<CPDator> g_screenBPPDator;
extern CPRefPtr<CPDator> g_fullScreenDator;
extern CPRefPtr<CPDator> g_weight_divDator;
extern CPRefPtr<CPDator> g_staticDator;
extern CPRefPtr<CPDator> g_rollingDator;
extern CPRefPtr<CPDator> g_texlodDator;
extern CPRefPtr<CPDator> g_quadlevelsDator;
extern CPRefPtr<CPDator> g_bboxesDator;
extern CPRefPtr<CPDator> g_channelsDator;
extern CPRefPtr<CPDator> g_frequencyDator;
extern CPRefPtr<CPDator> g_bitrateDator;
extern CPRefPtr<CPDator> g_soundVolumeDator;
extern CPRefPtr<CPDator> g_musicVolumeDator;
extern CPRefPtr<CPDator> g_mouseDator;
extern CPRefPtr<CPDator> g_planeDator;
extern CPRefPtr<CPDator> g_cam_speedDator;
extern CPRefPtr<CPDator> g_distanceDator;
extern CPRefPtr<CPDator> g_startmenuDator;
extern CPRefPtr<CPDator> g_frictionDator;
extern CPRefPtr<CPDator> g_restitutionDator;
extern CPRefPtr<CPDator> g_shadowsDator;
extern CPRefPtr<CPDator> g_bloomDator;
extern CPRefPtr<CPDator> g_lensflareDator;
extern CPRefPtr<CPDator> g_dustDator;
extern CPRefPtr<CPDator> g_wheelDator;
extern CPRefPtr<CPDator> g_psystemsDator;
extern CPRefPtr<CPDator> g_weatherDator;
extern CPRefPtr<CPDator> g_blurDator;
extern CPRefPtr<CPDator> g_contrastDator;
