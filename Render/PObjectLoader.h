#pragma once

#include "Core/IPMMObject.h"
#include "Core/PHashTable.h"
#include "Game/PGameObject.h"
#include "Render/PMeshFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// A description block: key -> value, both lower case.
using SPDescriptionBlock = HashTable<std::string>;
// The blocks of one .rdf file by lower-case section name.
using SPSectionTable = HashTable<SPDescriptionBlock>;

// An .rdf file parsed: the mesh line (its first), the element lines
// and the sections.
struct RdfDescription {
    std::string meshSpec;
    // Each element line's fields, in file order.
    std::vector<std::vector<std::string>> sprites;
    std::vector<std::vector<std::string>> lods;
    std::vector<std::vector<std::string>> lights;
    std::vector<std::vector<std::string>> lineKeyPoints;
    std::vector<std::vector<std::string>> psystems;
    // Single-valued elements: the last line wins.
    std::string lineColor;
    std::string description;
    std::string shadowTextures;
    SPSectionTable sections{100};
};

// The arguments of one description block application.
struct DescriptionRequest {
    CPRefPtr<CPGameObject> object;
    const SPDescriptionBlock* block = nullptr;
    std::int32_t layerBase = 0;
};

// Builds trees of scene objects from .rdf descriptions in "Data\Meshes" and
// the mesh files they name. Keeps no cache: every load reads and builds anew.
struct AnimatedPart;

class CPObjectLoader {
public:
    CPObjectLoader();
    virtual ~CPObjectLoader();
    CPObjectLoader(const CPObjectLoader&) = delete;
    CPObjectLoader& operator=(const CPObjectLoader&) = delete;

    static CPObjectLoader* GetInstance();

    // Makes the program's loader: the game's own, or the one the installed
    // factory makes (the launcher's race loader).
    using Factory = std::unique_ptr<CPObjectLoader> (*)();
    static std::unique_ptr<CPObjectLoader> Create();
    // Null restores the game's own loader.
    static void SetFactory(Factory factory);

    // The root of a new tree (not activated), or empty when nothing could be
    // built. `name` is relative to "Data\Meshes" and includes ".rdf".
    CPRefPtr<CPGameObject> LoadObject(const std::string& name, std::int32_t layerBase);
    CPRefPtr<CPGameObject> CreateParticleSystemObject(const std::vector<std::string>& names, float interval);
    // Applies one description block to one object.
    void ReadDescription(const DescriptionRequest& request);
    // The part animations of "Data\Animations\<file>" by part name; empty
    // when the file cannot be read or is corrupt.
    HashTable<CPRefPtr<CPPartAnimation>> LoadPartAnimations(const std::string& fileName);

    // Parses .rdf text; never fails (unknown lines are dropped).
    static void ParseDescription(const char* text, std::int32_t size, RdfDescription& description);
    // The block for a part name: exact, else without trailing digits, else
    // without trailing digits and underscores; null when none matches.
    static const SPDescriptionBlock* FindBlock(const SPSectionTable& sections, const std::string& name);

    // Builders of parts from parsed mesh records.
    CPRefPtr<CPGameObject> BuildP3dPart(const MeshPart& part, const SPSectionTable& sections, std::int32_t base);
    CPRefPtr<CPGameObject> BuildPlainPart(const MeshPart& part, const SPSectionTable& sections, std::int32_t base);

    std::uint32_t m_vertexColor = 0xFFFFFFFF;
    std::string m_currentMeshName;
    std::string m_currentAnimatedMeshName;
    std::string m_shadowFolder;
    std::string m_shadowTextureSuffix;
    std::string m_shadowEffectSuffix;
    bool m_shadowTextures = false;

protected:
    // The reading rules a build's loader may change: how a mesh file's
    // vertex records are sized, and the description block a part takes.
    virtual VertexRecords MeshVertexRecords() const { return VertexRecords::ByVersion; }
    virtual const SPDescriptionBlock* FindPartBlock(const SPSectionTable& sections, const std::string& name) const
    {
        return FindBlock(sections, name);
    }

private:
    CPRefPtr<CPGameObject> LoadMeshKind(const std::string& rdfName, const std::string& meshFile,
                                        const RdfDescription& description, std::int32_t base);
    CPRefPtr<CPGameObject> LoadEmptyKind(const RdfDescription& description, std::int32_t base);
    CPRefPtr<CPGameObject> LoadAnimKind(const std::string& rdfName, const std::vector<std::string>& meshFields,
                                        const RdfDescription& description, std::int32_t base);
    // The object of an animated part record and its children.
    CPRefPtr<CPGameObject> ReadAnimatedPart(const AnimatedPart& part, const SPSectionTable& sections, std::int32_t base,
                                            const std::string& animationName);
    // Adds a later file's frames to the tree the first file built, name for name.
    void AddAnimationFrames(const CPRefPtr<CPGameObject>& object, const AnimatedPart& part,
                            const std::string& animationName);
    void ApplyNamedBlock(const CPRefPtr<CPGameObject>& object, const SPSectionTable& sections, std::int32_t base);
    void ApplyBlockOf(const CPRefPtr<CPGameObject>& object, const SPSectionTable& sections, std::int32_t base);
    void AddSprites(const CPRefPtr<CPGameObject>& root, const RdfDescription& description, std::int32_t base,
                    bool meshKind);
    void AddLights(const CPRefPtr<CPGameObject>& root, const RdfDescription& description);
    void AddLods(const CPRefPtr<CPGameObject>& root, const RdfDescription& description, std::int32_t base);
    CPRefPtr<CPGameObject> MakeParticleHolder(const std::string& name, const std::vector<std::string>& names,
                                              float interval);
    void AddParticleSystems(const CPRefPtr<CPGameObject>& root, const RdfDescription& description);
    // Reports a file that cannot be read, once per file for the loader's
    // life: every crate of a level names the same missing mesh.
    void ReportUnreadable(const std::string& path);

    // The descriptions being loaded, outermost first: a level of detail that
    // names one of them would never end.
    std::vector<std::string> m_loading;
    std::unordered_set<std::string> m_unreadable;
};
