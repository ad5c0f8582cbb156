/*
 * A task whose last constructed instance is the one GetInstance returns; it loads particle
 * templates, spot templates, emitter records and flame systems from data tables in Start and
 * routes descriptions to the batch of their template. Emit turns a description into a Particle and
 * appends it to its batch, registering the batch in the active list when it is inactive. Update
 * walks that list, updates each batch, queues live ones with the render block and drops emptied
 * ones. Emit is refused while m_running is false.
 */
#include "Render/PParticlesManager.h"

#include "Core/PFileReader.h"
#include "Core/PLineReader.h"
#include "Core/PLog.h"
#include "Core/PTokenizer.h"
#include "Platform/Numbers.h"
#include "Render/PMaterial.h"
#include "Render/PParticleRenderObject.h"
#include "Render/PParticleSystem.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PVertexEffects.h"

#include <algorithm>
#include <cstdlib>

namespace {

CPParticlesManager* g_particlesManager = nullptr;

// The fields of a line; one missing at the end reads as empty text.
class Fields {
public:
    Fields(const std::string& line, const char* separator)
    {
        CPTokenizer tokenizer(line, separator, true);
        std::string field;
        while (tokenizer.NextToken(field))
            m_fields.push_back(field);
    }

    const std::string& Text(std::size_t index) const
    {
        static const std::string empty;
        // A static empty string keeps the returned reference valid for missing fields.
        return index < m_fields.size() ? m_fields[index] : empty;
    }
    std::size_t Count() const { return m_fields.size(); }
    int Int(std::size_t index) const { return Platform::ClampedIntFromText(Text(index).c_str()); }
    // Text that is not a number reads as 0.
    float Real(std::size_t index) const { return static_cast<float>(std::atof(Text(index).c_str())); }
    Vec3 Vector(std::size_t first) const { return Vec3(Real(first), Real(first + 1), Real(first + 2)); }

private:
    std::vector<std::string> m_fields;
};

// Calls `onLine` with every value line of a table; false when it cannot be read.
template <typename OnLine> bool ReadTable(const char* path, OnLine onLine)
{
    CPFileReader reader(path, false);
    if (FAILED(reader.Load()))
        return false;
    CPLineReader lines(reader.GetData(), reader.GetSize());
    while (lines.ReadNextLine())
        if (lines.IsValueLine() && !lines.GetLine().empty())
            onLine(lines.GetLine());
    return true;
}

} // namespace

// Deep-copies the chain; callback, end callback and user are not copied, which the const Emit
// relies on.
CPParticleDesc::CPParticleDesc(const CPParticleDesc& other)
    : templateName(other.templateName), position(other.position), velocity(other.velocity),
      acceleration(other.acceleration), baseSize(other.baseSize), sizeRate(other.sizeRate), lifetime(other.lifetime),
      fade(other.fade), trail(other.trail),
      chained(other.chained ? std::make_unique<CPParticleDesc>(*other.chained) : nullptr)
{
}

CPParticleDesc& CPParticleDesc::operator=(const CPParticleDesc& other)
{
    if (this != &other) {
        CPParticleDesc copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CPParticlesManager::CPParticlesManager()
{
    m_priority = kDefaultTaskPriority;
    g_particlesManager = this;
}

CPParticlesManager::~CPParticlesManager()
{
    if (g_particlesManager == this)
        g_particlesManager = nullptr;
}

CPParticlesManager* CPParticlesManager::GetInstance()
{
    return g_particlesManager;
}

bool CPParticlesManager::Start()
{
    ClearParticles();
    // Stops at the first table that cannot be read, leaving the task unstarted; emitters must be
    // read before flames because each flame copies its records from this manager.
    if (!ReadTemplates("Data\\particles.dat", false) || !ReadTemplates("Data\\spots.dat", true) || !ReadEmitters() ||
        !ReadFlames())
        return false;
    return IPTask::Start();
}

bool CPParticlesManager::ReadTemplates(const char* path, bool spots)
{
    CPMaterialLibrary* library = CPMaterialLibrary::GetInstance();
    return ReadTable(path, [&](const std::string& line) {
        const Fields fields(line, " ");
        // Line fields: 0 name, 1 and 2 material names, 3 columns, 4 rows, 5 and 6 table values, 7
        // layer offset, 8 colour keys as "a:r:g:b:size" joined by commas.
        const int columns = fields.Int(3), rows = fields.Int(4);
        // An oversized grid drops the whole line with a log entry; sides of 1 or less pass and
        // SetFrameGrid reads them as 1.
        if (columns > kLargestFrameGridSide || rows > kLargestFrameGridSide) {
            CPLog::GetInstance()->Write(
                0, "Particles: %s: the frame grid %d x %d of \"%s\" is larger than %d x %d; left out\n", path, columns,
                rows, fields.Text(0).c_str(), kLargestFrameGridSide, kLargestFrameGridSide);
            return;
        }
        CPRefPtr<CPParticleRenderObject> batch(spots ? new CPSpotRenderObject() : new CPParticleRenderObject());
        batch->SetFrameGrid(columns, rows);
        batch->SetTableValues(fields.Int(5), fields.Int(6) != 0);
        const std::int32_t layer = Platform::ClampedSum(spots ? kSpotLayer : kParticleLayer, fields.Int(7));
        if (library)
            batch->SetMaterial(library->GetMaterial(layer, fields.Text(2), {fields.Text(1)}));
        const std::string& keys = fields.Text(8);
        if (!keys.empty()) {
            const Fields list(keys, ",");
            for (std::size_t i = 0; i < list.Count(); ++i) {
                const Fields values(list.Text(i), ":");
                batch->AddColorKey(
                    ColorKey{values.Real(0), values.Real(1), values.Real(2), values.Real(3), values.Real(4)});
            }
        }
        // A repeated name replaces the earlier template.
        m_templates[fields.Text(0)] = batch;
    });
}

bool CPParticlesManager::ReadEmitters()
{
    return ReadTable("Data\\particlesystems.dat", [&](const std::string& line) {
        const Fields fields(line, " ");
        CPEmitterDesc emitter;
        // Fields: 0 name, 1 template, 2 lifetime, 3 base size, 4 size rate, 5 fade, 6 speed, 7
        // spread, 8–10 direction, 11–13 acceleration, 14–16 jitter; a repeated name replaces the
        // earlier record.
        emitter.templateName = fields.Text(1);
        emitter.lifetime = fields.Real(2);
        emitter.baseSize = fields.Real(3);
        emitter.sizeRate = fields.Real(4);
        emitter.fade = fields.Int(5) != 0;
        emitter.speed = fields.Real(6);
        emitter.spread = fields.Int(7);
        emitter.direction = fields.Vector(8);
        emitter.acceleration = fields.Vector(11);
        emitter.jitter = fields.Vector(14);
        m_emitters[fields.Text(0)] = emitter;
    });
}

bool CPParticlesManager::ReadFlames()
{
    return ReadTable("Data\\flames.dat", [&](const std::string& line) {
        // Fields: emitter names joined by commas, interval, lifetime, damage. The line order gives
        // the type CloneFlame takes.
        const Fields fields(line, ";");
        std::vector<std::string> names;
        const Fields list(fields.Text(0), ",");
        for (std::size_t i = 0; i < list.Count(); ++i)
            names.push_back(list.Text(i));
        // No owner: clones are placed by whoever sets one.
        CPRefPtr<CPParticleSystem> flame(new CPParticleSystem(nullptr, names));
        flame->SetInterval(fields.Real(1));
        flame->SetLifetime(fields.Real(2));
        flame->SetDamage(fields.Real(3));
        m_flames.push_back(flame);
    });
}

bool CPParticlesManager::Emit(const CPParticleDesc& desc)
{
    // A copy has no callback; the first description keeps its own.
    CPParticleDesc copy(desc);
    copy.callback = desc.callback;
    copy.ended = desc.ended;
    copy.user = desc.user;
    return Emit(std::move(copy));
}

bool CPParticlesManager::Emit(CPParticleDesc&& desc)
{
    if (!m_running)
        return false;
    const auto found = m_templates.find(desc.templateName);
    // An unknown template drops the description and its whole chain.
    if (found == m_templates.end())
        return false;
    CPParticleRenderObject* batch = found->second.Get();
    Particle particle;
    particle.position = desc.position;
    particle.velocity = desc.velocity;
    particle.acceleration = desc.acceleration;
    particle.baseSize = desc.baseSize;
    particle.sizeRate = desc.sizeRate;
    particle.lifetime = desc.lifetime;
    particle.fade = desc.fade;
    particle.trail = desc.trail;
    particle.chained = std::move(desc.chained);
    particle.callback = desc.callback;
    particle.ended = desc.ended;
    particle.user = desc.user;
    // Registered only when inactive, so each batch appears once until Update drops it.
    if (!batch->IsActive())
        m_active.push_back(batch);
    batch->AddParticle(std::move(particle));
    return true;
}

void CPParticlesManager::Update()
{
    CPRender* render = CPRender::GetInstance();
    CPRenderBlock* block = render ? render->GetRenderBlock().Get() : nullptr;
    // Chains may append batches during the walk; they are visited too.
    for (std::size_t i = 0; i < m_active.size(); ++i) {
        CPParticleRenderObject* batch = m_active[i];
        if (!batch)
            continue;
        batch->Update();
        if (batch->IsActive()) {
            if (block)
                block->AddRenderObject(CPRefPtr<IPRenderObject>(batch));
        } else {
            // Nulled, not erased, so the index walk stays valid; the batch re-registers on its
            // next emission.
            m_active[i] = nullptr;
        }
    }
    m_active.erase(std::remove(m_active.begin(), m_active.end(), nullptr), m_active.end());
}

void CPParticlesManager::ClearParticles()
{
    for (auto& entry : m_templates)
        entry.second->Clear();
    m_active.clear();
}

CPRefPtr<CPParticleSystem> CPParticlesManager::CloneFlame(std::int32_t type)
{
    // Out of range gives an empty pointer.
    if (type < 0 || static_cast<std::size_t>(type) >= m_flames.size())
        return {};
    CPRefPtr<IPTask> copy = m_flames[static_cast<std::size_t>(type)]->Clone();
    // The static cast holds because Clone of a flame builds a CPParticleSystem.
    return CPRefPtr<CPParticleSystem>(static_cast<CPParticleSystem*>(copy.Get()));
}

const CPEmitterDesc* CPParticlesManager::FindEmitter(const std::string& name) const
{
    const auto found = m_emitters.find(name);
    // Points into the map, valid while the emitter table is left unchanged.
    return found == m_emitters.end() ? nullptr : &found->second;
}

CPParticleRenderObject* CPParticlesManager::FindTemplate(const std::string& name) const
{
    const auto found = m_templates.find(name);
    return found == m_templates.end() ? nullptr : found->second.Get();
}
