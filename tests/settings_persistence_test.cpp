/*
 * Runs the plug-in's settings through real profile files in a temporary folder, in the order the
 * host calls them. StartUp calls SetProName, InitControl and PostInitControl, and then each test
 * calls Config. ProfilePlatform counts the documents it creates and the dialog runs it is asked
 * for. It plays queued dialog answers and refuses a second dialog while one is open. Its whileOpen
 * hook lets a test re-enter Config from inside the dialog. The tests cover where the section goes
 * in the file, empty and broken files, a Config call that re-enters, hand edits, and the sign of
 * VelocityInAuto.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <pugixml.hpp>
#include <sstream>
#include <utility>

#include "platform/posix/pugi_xml.h"
#include "platform/sim/sim_dialog.h"
#include "platform/sim/temp_folder.h"
#include "plugin/platform.h"
#include "plugin/plugin.h"

namespace k7v::settings {
namespace {

using platform::DialogStep;
using ::testing::ElementsAre;

// Real profile documents on pugixml and a dialog that plays queued answers; `showDialog` false
// makes the dialog fail to show, as when its template cannot be loaded.
class ProfilePlatform : public plugin::Platform {
public:
    std::string ModuleFileName() const override { return "/opt/k7v/OrvaneK7V.dll"; }
    std::unique_ptr<XmlDocument> CreateXmlDocument() override
    {
        ++documents;
        return platform::CreatePugiXmlDocument();
    }
    DialogResult RunConfigDialog(PendantSettings& settings) override
    {
        ++dialogRuns;
        // A call made while the dialog is open still counts in dialogRuns, but it returns Failed
        // without running the dialog or changing the settings.
        if (open) return DialogResult::Failed;  // as on Windows: the open dialog comes to the front
        open = true;
        // std::exchange clears the hook before calling it. The hook can then call back into
        // RunConfigDialog and still run only once.
        if (whileOpen) std::exchange(whileOpen, nullptr)();
        const DialogResult result = showDialog ? dialog.Run(settings) : DialogResult::Failed;
        open = false;
        return result;
    }
    platform::ScriptedDialog dialog;
    bool showDialog = true;
    std::function<void()> whileOpen;  // what the host does once while the dialog is open
    int documents = 0;
    int dialogRuns = 0;
    bool open = false;
};

class SettingsSequences : public ::testing::Test {
protected:
    SettingsSequences() : path(dir.File("Mill.xml")) {}

    void WriteProfile(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    // SetProName, InitControl and PostInitControl, as the host starts the plug-in.
    void StartUp()
    {
        plugin.SetProName(host::HostStringCreate(path.c_str()));
        // Null records are enough here, since these tests touch only the settings.
        plugin.InitControl(nullptr, nullptr, nullptr, nullptr);
        plugin.PostInitControl();
    }

    pugi::xml_document ReadProfile() const
    {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_file(path.c_str())) << path;
        return doc;
    }

    // name=value of each child element of the section, in document order.
    std::vector<std::string> SectionKeys() const
    {
        std::vector<std::string> keys;
        const pugi::xml_document doc = ReadProfile();
        // An element with no text gives an empty value, so a key such as DelaySteps reads as
        // "DelaySteps=".
        for (pugi::xml_node key : doc.document_element().child(kSectionName).children())
            keys.push_back(std::string(key.name()) + "=" + key.text().get());
        return keys;
    }

    ProfilePlatform platform;
    plugin::Plugin plugin{&platform};
    platform::TempFolder dir{"k7v-seq-"};
    std::string path;
};

TEST_F(SettingsSequences, SetProNameCreatesAMissingProfileWithItsRoot)
{
    plugin.SetProName(host::HostStringCreate(path.c_str()));
    const pugi::xml_document doc = ReadProfile();
    EXPECT_STREQ(doc.document_element().name(), "profile");
    EXPECT_TRUE(doc.document_element().first_child().empty());
}

TEST_F(SettingsSequences, TheFirstConfigAddsTheSectionLastWhateverTheDialogAnswers)
{
    enum class Outcome { Ok, Escape, NotShown };
    for (Outcome outcome : {Outcome::Ok, Outcome::Escape, Outcome::NotShown}) {
        SCOPED_TRACE(static_cast<int>(outcome));
        // The profile is written again on each pass, so each outcome starts from a file without
        // the plug-in's section.
        WriteProfile("<?xml version=\"1.0\"?>\n<profile><Other a=\"1\">x</Other><Last/></profile>\n");
        // The settings are cleared first, so that the Defaults check after StartUp proves they
        // were set by loading.
        plugin.settings = {};
        StartUp();
        EXPECT_EQ(plugin.settings, PendantSettings::Defaults());
        EXPECT_TRUE(ReadProfile().document_element().child(kSectionName).empty());

        platform.showDialog = outcome != Outcome::NotShown;
        if (outcome == Outcome::Ok)
            platform.dialog.Enqueue({DialogStep::Type(kIdDelaySteps, "60"), DialogStep::Choose(0), DialogStep::Ok()});
        else if (outcome == Outcome::Escape)
            platform.dialog.Enqueue({DialogStep::Type(kIdDelaySteps, "60"), DialogStep::Escape()});
        plugin.Config();

        const pugi::xml_document doc = ReadProfile();
        // Whatever the dialog answers, the new section goes after the existing elements, and the
        // first child keeps its place.
        EXPECT_STREQ(doc.document_element().last_child().name(), kSectionName);
        EXPECT_STREQ(doc.document_element().first_child().name(), "Other");
        if (outcome == Outcome::Ok)
            EXPECT_THAT(SectionKeys(), ElementsAre("StepJogRate=100", "DelaySteps=60", "VelocityInAuto=0", "Xreverse=0",
                                                   "Yreverse=0", "Zreverse=0", "Stepsize=0"));
        else
            EXPECT_THAT(SectionKeys(), ElementsAre("StepJogRate=100", "DelaySteps=25", "VelocityInAuto=5", "Xreverse=0",
                                                   "Yreverse=0", "Zreverse=0", "Stepsize=0"));
    }
}

TEST_F(SettingsSequences, AnEmptyKeyIsRemovedAtStartUpAndWrittenBackLastByConfig)
{
    WriteProfile(
        "<profile><Orvane_K7V_Pendant><StepJogRate>70</StepJogRate><DelaySteps></DelaySteps>"
        "<VelocityInAuto>3</VelocityInAuto></Orvane_K7V_Pendant></profile>");
    StartUp();
    EXPECT_EQ(plugin.settings.StepJogRate, 70);
    // The empty DelaySteps falls back to 25 and is dropped from the file. Config later writes it
    // back after the keys already there.
    EXPECT_EQ(plugin.settings.DelaySteps, 25);
    EXPECT_THAT(SectionKeys(), ElementsAre("StepJogRate=70", "VelocityInAuto=3"));

    platform.dialog.Enqueue({DialogStep::Escape()});
    plugin.Config();
    EXPECT_THAT(SectionKeys(), ElementsAre("StepJogRate=70", "VelocityInAuto=3", "DelaySteps=25", "Xreverse=0",
                                           "Yreverse=0", "Zreverse=0", "Stepsize=0"));
}

TEST_F(SettingsSequences, AProfileThatFailsToLoadIsNeverWrittenOver)
{
    // The host's whole profile, cut off mid-way: writing back what the store holds would lose it.
    const std::string broken = "<?xml version=\"1.0\"?>\n<profile><Machine><Axes>4</Axes></Machine><Orvane_K7V_";
    WriteProfile(broken);
    auto onDisk = [this] {
        std::ifstream in(path, std::ios::binary);
        // Reads the file's raw bytes, so any rewrite at all would make the comparison fail.
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    StartUp();
    EXPECT_EQ(plugin.settings, PendantSettings::Defaults());
    EXPECT_EQ(onDisk(), broken);

    platform.dialog.Enqueue({DialogStep::Type(kIdStepJogRate, "300"), DialogStep::Ok()});
    plugin.Config();
    // The dialog's value is applied in memory even though the broken file is left as it was.
    EXPECT_EQ(plugin.settings.StepJogRate, 300);  // the dialog's values still apply while the plug-in runs
    EXPECT_EQ(onDisk(), broken);
}

TEST_F(SettingsSequences, AConfigWhileTheDialogIsOpenOpensNoSecondStore)
{
    StartUp();
    platform.whileOpen = [this] { plugin.Config(); };
    platform.dialog.Enqueue({DialogStep::Type(kIdStepJogRate, "120"), DialogStep::Ok()});
    const int documentsBefore = platform.documents;
    plugin.Config();
    // Only the outer Config opens a document; the inner call creates no store of its own.
    EXPECT_EQ(platform.documents - documentsBefore, 1);
    EXPECT_EQ(platform.dialogRuns, 2);  // the inner call only asks the platform to show the open dialog
    EXPECT_EQ(plugin.settings.StepJogRate, 120);
    EXPECT_EQ(SectionKeys()[0], "StepJogRate=120");

    platform.dialog.Enqueue({DialogStep::Escape()});
    plugin.Config();  // the next Config runs in full again
    EXPECT_EQ(platform.documents - documentsBefore, 2);
}

TEST_F(SettingsSequences, AHandEditTakesEffectAtTheNextConfig)
{
    StartUp();
    platform.dialog.Enqueue({DialogStep::Ok()});
    plugin.Config();

    // The host (or the user) edits the file while the plug-in runs.
    std::string text;
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    // The lengths are those of the replaced text: "<Xreverse>0<" is 12 characters and
    // "<VelocityInAuto>5<" is 18.
    text.replace(text.find("<Xreverse>0<"), 12, "<Xreverse>1<");
    text.replace(text.find("<VelocityInAuto>5<"), 18, "<VelocityInAuto>65541<");
    WriteProfile(text);
    // Writing the file changes nothing in memory. The edit is read only when Config loads the
    // profile again.
    EXPECT_EQ(plugin.settings.Xreverse, 0);

    platform.dialog.Enqueue({DialogStep::Escape()});
    plugin.Config();
    EXPECT_EQ(plugin.settings.Xreverse, 1);
    // The hand-written 65541 is loaded as 5 (65536 + 5), and the section is saved back in its
    // existing order.
    EXPECT_EQ(plugin.settings.VelocityInAuto, 5);
    EXPECT_THAT(SectionKeys(), ElementsAre("StepJogRate=100", "DelaySteps=25", "VelocityInAuto=5", "Xreverse=1",
                                           "Yreverse=0", "Zreverse=0", "Stepsize=0"));
}

TEST_F(SettingsSequences, VelocityInAutoKeepsItsLow16BitsAndSavesWithItsSign)
{
    WriteProfile("<profile><Orvane_K7V_Pendant><VelocityInAuto>65541</VelocityInAuto></Orvane_K7V_Pendant></profile>");
    StartUp();
    EXPECT_EQ(plugin.settings.VelocityInAuto, 5);

    WriteProfile("<profile><Orvane_K7V_Pendant><VelocityInAuto>65535</VelocityInAuto></Orvane_K7V_Pendant></profile>");
    // 65535 loads as -1. With no list item chosen, Ok keeps that value, and it is saved as -1, not
    // as 65535.
    platform.dialog.Enqueue({DialogStep::Ok()});  // no list item selected: the loaded value stays
    plugin.Config();
    EXPECT_EQ(plugin.settings.VelocityInAuto, -1);
    EXPECT_EQ(SectionKeys()[0], "VelocityInAuto=-1");
}

}  // namespace
}  // namespace k7v::settings
