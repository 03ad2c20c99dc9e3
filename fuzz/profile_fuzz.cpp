// Random profile files through the plug-in's start-up (SetProName, InitControl, PostInitControl)
// and its configuration command (Config, the user changing every setting and pressing OK), on the
// native profile store.
//
// Checked against a strict second parser (expat):
//   - a file that fails to load stays byte for byte as it was;
//   - a file the store loads is well-formed XML, and after the saves it is still well-formed and
//     holds everything outside the plug-in's section as before;
//   - the seven keys in the saved section read back as the values the dialog set.
#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/host_string.h"
#include "host_stand_in.h"
#include "platform/posix/pugi_xml.h"
#include "platform/sim/sim_platform.h"
#include "plugin/plugin.h"
#include "settings/decimal.h"
#include "settings/dialog_port.h"
#include "settings/pendant_settings.h"
#include "settings/xml_profile.h"

namespace {

using namespace k7v;

constexpr const char* kFailedUntouched = "profile-failed-untouched";
constexpr const char* kStrictLoad = "profile-strict-load";
constexpr const char* kOutsideKept = "profile-outside-kept";
constexpr const char* kKeysReadBack = "profile-keys-read-back";

// ---- The document as expat reads it: one line per event, character data joined.
struct Parsed {
    bool wellFormed = false;
    bool judged = true;  // false: an encoding expat does not read, so it cannot say
    std::string error;
    std::vector<std::string> events;
};

class ExpatReader {
public:
    Parsed Read(const std::string& bytes)
    {
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetUserData(p, this);
        XML_SetElementHandler(p, Start, End);
        XML_SetCharacterDataHandler(p, Text);
        XML_SetCommentHandler(p, Comment);
        XML_SetProcessingInstructionHandler(p, Pi);
        XML_SetCdataSectionHandler(p, CdataStart, CdataEnd);
        XML_SetXmlDeclHandler(p, Decl);
        XML_SetDoctypeDeclHandler(p, DoctypeStart, DoctypeEnd);
        XML_SetEntityDeclHandler(p, EntityDecl);
        XML_SetSkippedEntityHandler(p, Skipped);
        const bool ok = XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
        if (!ok) {
            const XML_Error e = XML_GetErrorCode(p);
            out_.error = XML_ErrorString(e);
            out_.judged = e != XML_ERROR_UNKNOWN_ENCODING && e != XML_ERROR_INCORRECT_ENCODING;
        }
        XML_ParserFree(p);
        Flush();
        out_.wellFormed = ok;
        return std::move(out_);
    }

private:
    static ExpatReader& Self(void* data) { return *static_cast<ExpatReader*>(data); }
    void Flush()
    {
        if (!text_.empty()) out_.events.push_back("T " + text_);
        text_.clear();
    }
    void Add(std::string e)
    {
        Flush();
        out_.events.push_back(std::move(e));
    }
    static void Start(void* d, const XML_Char* name, const XML_Char** attrs)
    {
        std::string e = std::string("S ") + name;
        for (int i = 0; attrs[i]; i += 2) e += std::string(" ") + attrs[i] + "=\"" + attrs[i + 1] + "\"";
        Self(d).Add(e);
    }
    static void End(void* d, const XML_Char* name) { Self(d).Add(std::string("E ") + name); }
    static void Text(void* d, const XML_Char* s, int len) { Self(d).text_.append(s, static_cast<std::size_t>(len)); }
    static void Comment(void* d, const XML_Char* s) { Self(d).Add(std::string("C ") + s); }
    static void Pi(void* d, const XML_Char* target, const XML_Char* data)
    {
        Self(d).Add(std::string("P ") + target + " " + (data ? data : ""));
    }
    static void CdataStart(void* d) { Self(d).Add("["); }
    static void CdataEnd(void* d) { Self(d).Add("]"); }
    static void Decl(void* d, const XML_Char* version, const XML_Char* encoding, int standalone)
    {
        Self(d).Add(std::string("X ") + (version ? version : "-") + " " + (encoding ? encoding : "-") + " " +
                    std::to_string(standalone));
    }
    static void DoctypeStart(void* d, const XML_Char* name, const XML_Char* sys, const XML_Char* pub, int internal)
    {
        Self(d).Add(std::string("D ") + name + " " + (sys ? sys : "-") + " " + (pub ? pub : "-") + " " +
                    std::to_string(internal));
    }
    static void DoctypeEnd(void* d) { Self(d).Add("/D"); }
    static void EntityDecl(void* d, const XML_Char* name, int param, const XML_Char* value, int len, const XML_Char*,
                           const XML_Char* sys, const XML_Char* pub, const XML_Char* notation)
    {
        Self(d).Add(std::string("N ") + (param ? "%" : "") + name + " " +
                    (value ? std::string(value, static_cast<std::size_t>(len)) : "-") + " " + (sys ? sys : "-") + " " +
                    (pub ? pub : "-") + " " + (notation ? notation : "-"));
    }
    static void Skipped(void* d, const XML_Char* name, int param)
    {
        Self(d).text_ += std::string(param ? "%" : "&") + name + ";";
    }

    Parsed out_;
    std::string text_;
};

// The events without the first section element of the root, with character data joined again.
std::vector<std::string> Outside(const std::vector<std::string>& events)
{
    std::vector<std::string> out;
    const std::string section = std::string("S ") + settings::kSectionName;
    int depth = 0;
    bool skipped = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::string& e = events[i];
        const bool start = e.rfind("S ", 0) == 0;
        const bool end = e.rfind("E ", 0) == 0;
        if (start && depth == 1 && !skipped && (e == section || e.rfind(section + " ", 0) == 0)) {
            skipped = true;
            int inner = 0;
            for (; i < events.size(); ++i) {
                if (events[i].rfind("S ", 0) == 0) ++inner;
                if (events[i].rfind("E ", 0) == 0 && --inner == 0) break;
            }
            continue;
        }
        if (start) ++depth;
        if (end) --depth;
        if (e.rfind("T ", 0) == 0 && !out.empty() && out.back().rfind("T ", 0) == 0)
            out.back() += e.substr(2);
        else
            out.push_back(e);
    }
    return out;
}

// The text of each key in the root's first section, as expat reads the saved file.
bool KeyText(const std::vector<std::string>& events, const char* key, std::string& text)
{
    const std::string section = std::string("S ") + settings::kSectionName;
    int depth = 0;
    bool inSection = false, sectionSeen = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::string& e = events[i];
        if (e.rfind("S ", 0) == 0) {
            ++depth;
            if (depth == 2 && !sectionSeen && (e == section || e.rfind(section + " ", 0) == 0))
                inSection = sectionSeen = true;
            const std::string keyStart = std::string("S ") + key;
            if (inSection && depth == 3 && (e == keyStart || e.rfind(keyStart + " ", 0) == 0)) {
                text.clear();
                int inner = 1;
                for (++i; i < events.size() && inner > 0; ++i) {
                    if (events[i].rfind("S ", 0) == 0) ++inner;
                    if (events[i].rfind("E ", 0) == 0) --inner;
                    if (events[i].rfind("T ", 0) == 0) text += events[i].substr(2);
                }
                return true;
            }
        } else if (e.rfind("E ", 0) == 0) {
            if (depth == 2) inSection = false;
            --depth;
        }
    }
    return false;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Encodings the store may read that expat does not: UTF-32 with or without its mark.
bool Utf32(const std::string& b)
{
    auto at = [&](std::size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0xAAu; };
    return (at(0) == 0 && at(1) == 0 && (at(2) == 0xFE || at(3) == '<')) ||
           (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) ||
           (at(0) == '<' && at(1) == 0 && at(2) == 0 && at(3) == 0);
}

// What the user sets in the dialog, different from the defaults so a lost write shows.
struct Choice {
    int stepJogRate, delaySteps, level;
};

// The settings the plug-in holds, and so saved, at the end.
settings::PendantSettings RunPlugin(const std::string& location, const Choice& choice)
{
    platform::SimPlatform platform;
    hostsim::HostStandIn hostStandIn;  // outlives the plug-in, which holds its records
    plugin::Plugin plugin(&platform);
    int window = 0;
    plugin.SetProName(host::HostStringCreate(location.c_str()));
    plugin.InitControl(hostStandIn.motion.data(), hostStandIn.options.data(), hostStandIn.machine.data(), &window);
    plugin.PostInitControl();
    platform.dialog.Enqueue({platform::DialogStep::Type(settings::kIdStepJogRate, std::to_string(choice.stepJogRate)),
                             platform::DialogStep::Type(settings::kIdDelaySteps, std::to_string(choice.delaySteps)),
                             platform::DialogStep::Choose(choice.level),
                             platform::DialogStep::Click(settings::kIdXreverse),
                             platform::DialogStep::Click(settings::kIdStepsize), platform::DialogStep::Ok()});
    plugin.Config();
    plugin.StopPlug();
    return plugin.settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string original(reinterpret_cast<const char*>(data), size);
    const std::string location = fuzz::ScratchFolder("profile") + "/profile.xml";
    {
        std::ofstream out(location, std::ios::binary | std::ios::trunc);
        out << original;
    }
    settings::XmlLoadResult loaded;
    {
        auto document = platform::CreatePugiXmlDocument();
        loaded = document->Load(location);
    }
    const Choice choice{static_cast<int>(size % 997) + 1, static_cast<int>(size % 89) + 2, static_cast<int>(size % 9)};
    const settings::PendantSettings held = RunPlugin(location, choice);
    const std::string saved = ReadFile(location);

    if (loaded != settings::XmlLoadResult::Loaded && loaded != settings::XmlLoadResult::Missing) {
        fuzz::Check(saved == original, kFailedUntouched, "a profile that failed to load was written over");
        return 0;
    }
    const Parsed before = ExpatReader().Read(original);
    const bool judged = loaded == settings::XmlLoadResult::Missing || (before.judged && !Utf32(original));
    if (!judged) return 0;
    if (loaded == settings::XmlLoadResult::Loaded && !before.wellFormed) {
        fuzz::Check(
            saved == original, kStrictLoad,
            ("a profile that is not well-formed XML (" + before.error + ") was loaded and written over").c_str());
        return 0;
    }
    const Parsed after = ExpatReader().Read(saved);
    if (!after.wellFormed) {
        fuzz::Check(false, kOutsideKept, ("the saved profile is not well-formed XML: " + after.error).c_str());
        return 0;
    }
    if (loaded == settings::XmlLoadResult::Loaded) {
        const std::vector<std::string> was = Outside(before.events), now = Outside(after.events);
        if (was != now) {
            std::size_t i = 0;
            while (i < was.size() && i < now.size() && was[i] == now[i]) ++i;
            const std::string detail = "outside the section, event " + std::to_string(i) + " was '" +
                                       (i < was.size() ? was[i].substr(0, 60) : "(end)") + "', is '" +
                                       (i < now.size() ? now[i].substr(0, 60) : "(end)") + "'";
            fuzz::Check(false, kOutsideKept, detail.c_str());
        }
    }

    // The values the plug-in saved, read as the store reads integers: the first key element's text.
    // The keys are paired with the settings here, apart from the plug-in's own pairing, so that a
    // setting saved under the wrong key is caught.
    const struct {
        const char* key;
        std::int32_t value;
    } written[] = {
        {settings::kStepJogRateKey, held.StepJogRate},
        {settings::kDelayStepsKey, held.DelaySteps},
        {settings::kVelocityInAutoKey, held.VelocityInAuto},
        {settings::kXreverseKey, held.Xreverse},
        {settings::kYreverseKey, held.Yreverse},
        {settings::kZreverseKey, held.Zreverse},
        {settings::kStepsizeKey, held.Stepsize},
    };
    for (const auto& [key, value] : written) {
        std::string text;
        if (!KeyText(after.events, key, text)) {
            fuzz::Check(false, kKeysReadBack, (std::string("no key ") + key + " in the saved section").c_str());
            continue;
        }
        const std::int32_t got = settings::ScanLeadingInteger(text).value;
        if (got != value)
            fuzz::Check(
                false, kKeysReadBack,
                (std::string(key) + " reads back " + std::to_string(got) + ", not " + std::to_string(value)).c_str());
    }
    return 0;
}
