/*
 * Loads each of the sample game's objects from the folder named by KORVANTA_GAME_FOLDER and is
 * skipped when that variable is not set. For each object it checks the root's name, the number of
 * parts, the direct children the vehicle looks up and the width of each part's first texture. A
 * file that does not exist still loads, as a placeholder rooted at "crate" whose texture is
 * error.tga.
 */
#include "Core/IPMMObject.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Platform/GraphicsHeadless.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PRender.h"
#include "Render/PRenderObject.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

// The sample game's objects load from the assembled game folder with every
// texture they name and the children the vehicle looks for.
TEST(SampleGameData, ObjectsLoadWithTheirPartsAndTextures)
{
    const char* folder = std::getenv("KORVANTA_GAME_FOLDER");
    if (!folder)
        GTEST_SKIP() << "KORVANTA_GAME_FOLDER is not set";
    ScopedWorkingFolder working(folder);
    RestoreDefaultSettings();
    ASSERT_EQ(MountArchives(), S_OK);
    {
        auto library = std::make_unique<CPMaterialLibrary>();
        CPRefPtr<CPRender> render = new CPRender;
        ASSERT_TRUE(render->Start());
        CPObjectLoader loader;
        LogCapture log;

        struct Case {
            const char* file;
            const char* root;
            std::vector<std::string> children;
            int textureWidth; // 4 for the sample textures, 8 for error.tga
        } cases[] = {
            {"bike.rdf", "body", {"front", "back", "w0", "w2", "mgun"}, 4},
            {"motorbike.rdf", "body", {"front", "back", "w0", "w2", "mgun"}, 4},
            {"motorbike_.rdf", "body", {"front", "back", "w0", "w2", "mgun"}, 4},
            {"crate.rdf", "crate", {}, 4},
            {"ground.rdf", "ground", {}, 4},
            {"no such object.rdf", "crate", {}, 8}, // the placeholder
        };
        for (const Case& c : cases) {
            CPRefPtr<CPGameObject> root = loader.LoadObject(c.file, 20);
            // The placeholder case must also give a root, so a null root here means the loader
            // failed.
            ASSERT_TRUE(root) << c.file << log.Text();
            EXPECT_STREQ(root->GetName(), c.root);
            std::vector<CPRefPtr<CPGameObject>> parts;
            // GatherObjects fills parts with the root and its descendants.
            root->GatherObjects(parts);
            // The bike's gun carries its four muzzle flares.
            const bool gun = std::find(c.children.begin(), c.children.end(), "mgun") != c.children.end();
            const std::size_t flares = gun ? 4 : 0;
            // Worked count for bike.rdf: five named children, four flares under the gun and the
            // root itself make 10 parts.
            EXPECT_EQ(parts.size(), c.children.size() + flares + 1) << c.file;
            for (const std::string& child : c.children)
                EXPECT_TRUE(root->FindDirectChild(child)) << c.file << ": " << child;
            for (const CPRefPtr<CPGameObject>& part : parts) {
                auto* mesh = dynamic_cast<CPRenderObject*>(part->GetRenderObject());
                ASSERT_NE(mesh, nullptr) << part->GetName();
                EXPECT_GT(mesh->GetIndices().size(), 0u);
                CPTexture* texture = mesh->GetMaterial()->GetTextureBlock()->GetTexture(0);
                // A width of 4 shows the part found its sample texture, and 8 shows it fell back
                // to error.tga.
                EXPECT_EQ(texture->GetWidth(), c.textureWidth) << c.file << ": " << part->GetName();
            }
        }
        // The log covers every load in the loop above.
        EXPECT_EQ(log.Text().find("corrupt"), std::string::npos) << log.Text();

        render->Stop();
        render.Reset();
        CollectGarbage();
    }
    CollectGarbage();
    UnmountArchives();
    RestoreDefaultSettings();
}
