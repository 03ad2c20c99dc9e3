#include "platform/win32/win32_xml.h"

#include <windows.h>
// <msxml.h>, not <msxml2.h>: the latter gives CLSID_DOMDocument another class identifier.
#include <msxml.h>
#include <oleauto.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/win32_file_replace.h"

namespace k7v::platform {
namespace {

using settings::XmlLoadResult;
using settings::XmlNode;
using settings::XmlSaveResult;

// The version-independent DOMDocument class and its IXMLDOMDocument interface, spelled out so
// that no import library can hand over other values under the same names.
constexpr CLSID kDomDocumentClass = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
constexpr IID kDomDocumentInterface = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// Windows 95, 98 and Me set the top bit of GetVersion(); the profile is only used on NT systems.
bool IsNtFamily()
{
    return (GetVersion() & 0x80000000u) == 0;
}

std::wstring Widen(const std::string& text)
{
    if (text.empty()) return {};
    int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Narrow(const wchar_t* text, UINT size)
{
    if (!text || size == 0) return {};
    int length = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(size), narrow.data(), length, nullptr, nullptr);
    return narrow;
}

// A BSTR owned for one call.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::wstring& text) : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    explicit Bstr(const std::string& text) : Bstr(Widen(text)) {}
    ~Bstr() { SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR Get() const { return value_; }
    BSTR* Out() { return &value_; }
    std::string Text() const { return Narrow(value_, SysStringLen(value_)); }

private:
    BSTR value_ = nullptr;
};

// A VARIANT holding a file path, as load and save take it.
class PathVariant {
public:
    explicit PathVariant(const std::wstring& path) : path_(path)
    {
        VariantInit(&value_);
        V_VT(&value_) = VT_BSTR;
        V_BSTR(&value_) = path_.Get();
    }
    const VARIANT& Get() const { return value_; }

private:
    Bstr path_;
    VARIANT value_;
};

// The location as a full path against the current folder, the way every file call reads a
// relative one. ReplaceFileW needs it: with a relative path it fails with ERROR_DIRECTORY on Wine.
std::wstring FullPath(const std::string& location)
{
    if (location.empty() || !IsNtFamily()) return {};
    std::wstring path = Widen(location);
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return path;
    full.resize(length);
    return full;
}

IXMLDOMDocument* NewDomDocument()
{
    IXMLDOMDocument* doc = nullptr;
    if (FAILED(CoCreateInstance(kDomDocumentClass, nullptr, CLSCTX_INPROC_SERVER, kDomDocumentInterface,
                                reinterpret_cast<void**>(&doc)))) {
        return nullptr;
    }
    doc->put_async(VARIANT_FALSE);
    // Keeps the host's indentation and the exact text of every value.
    doc->put_preserveWhiteSpace(VARIANT_TRUE);
    return doc;
}

// A VARIANT holding a stream, as load and save take it.
VARIANT StreamVariant(IStream* stream)
{
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_UNKNOWN;
    V_UNKNOWN(&value) = stream;
    return value;
}

// The document as the DOM service writes it, in memory.
bool SaveToBytes(IXMLDOMDocument* doc, std::string& bytes)
{
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return false;
    bool ok = SUCCEEDED(doc->save(StreamVariant(stream)));
    STATSTG state{};
    HGLOBAL memory = nullptr;
    ok = ok && SUCCEEDED(stream->Stat(&state, STATFLAG_NONAME)) && state.cbSize.QuadPart < 0x7FFFFFFF &&
         SUCCEEDED(GetHGlobalFromStream(stream, &memory));
    if (ok) {
        const char* data = static_cast<const char*>(GlobalLock(memory));
        ok = data != nullptr || state.cbSize.QuadPart == 0;
        if (data) {
            bytes.assign(data, static_cast<std::size_t>(state.cbSize.QuadPart));
            GlobalUnlock(memory);
        }
    }
    stream->Release();
    return ok;
}

// The whole document as the DOM service sees it, for telling whether two hold the same.
bool Fingerprint(IXMLDOMDocument* doc, std::wstring& text)
{
    BSTR xml = nullptr;
    if (FAILED(doc->get_xml(&xml))) return false;
    text.assign(xml ? xml : L"", xml ? SysStringLen(xml) : 0);
    SysFreeString(xml);
    return true;
}

// Whether `bytes`, read by a fresh document, give the same document as `doc`. A DOM service may
// write text in another encoding than the one its declaration names; the file is then still
// well-formed, but its text is not the host's.
bool ReadsBackAs(const std::string& bytes, IXMLDOMDocument* doc)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
    if (!memory) return false;
    if (void* data = GlobalLock(memory)) {
        if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
        GlobalUnlock(memory);
    }
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
        GlobalFree(memory);
        return false;
    }
    ULARGE_INTEGER size;
    size.QuadPart = bytes.size();
    stream->SetSize(size);
    IXMLDOMDocument* check = NewDomDocument();
    VARIANT_BOOL loaded = VARIANT_FALSE;
    std::wstring expected;
    std::wstring actual;
    bool same = check && check->load(StreamVariant(stream), &loaded) == S_OK && loaded == VARIANT_TRUE &&
                Fingerprint(doc, expected) && Fingerprint(check, actual) && expected == actual;
    if (check) check->Release();
    stream->Release();
    return same;
}

// The system's message for an error code, without its line break.
std::string SystemText(DWORD code)
{
    char text[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
    return n ? std::string(text, n) : "error " + std::to_string(code);
}

class ComXmlDocument : public settings::XmlDocument {
public:
    ComXmlDocument();
    ~ComXmlDocument() override;
    ComXmlDocument(const ComXmlDocument&) = delete;
    ComXmlDocument& operator=(const ComXmlDocument&) = delete;

    bool Ok() const { return doc_ != nullptr; }

    XmlLoadResult Load(const std::string& location) override;
    XmlSaveResult Save(const std::string& location) override;
    std::string Why() const override { return why_; }

    XmlNode DocumentElement() override
    {
        IXMLDOMElement* root = nullptr;
        return doc_->get_documentElement(&root) == S_OK ? Hold(root) : Hold(nullptr);
    }
    XmlNode CreateElement(const std::string& name) override
    {
        IXMLDOMElement* element = nullptr;
        return SUCCEEDED(doc_->createElement(Bstr(name).Get(), &element)) ? Hold(element) : Hold(nullptr);
    }
    XmlNode AppendChild(XmlNode parent, XmlNode child) override
    {
        if (!child) return nullptr;
        IXMLDOMNode* appended = nullptr;
        HRESULT hr = parent ? NodeOf(parent)->appendChild(NodeOf(child), &appended)
                            : doc_->appendChild(NodeOf(child), &appended);
        changed_ = true;
        return SUCCEEDED(hr) ? Hold(appended) : Hold(nullptr);
    }
    XmlNode SelectSingleNode(XmlNode context, const std::string& name) override
    {
        IXMLDOMNode* found = nullptr;
        return context && NodeOf(context)->selectSingleNode(Bstr(name).Get(), &found) == S_OK ? Hold(found)
                                                                                              : Hold(nullptr);
    }
    std::string Text(XmlNode node) override
    {
        Bstr text;
        if (node) NodeOf(node)->get_text(text.Out());
        return text.Text();
    }
    void SetText(XmlNode node, const std::string& text) override
    {
        if (node) NodeOf(node)->put_text(Bstr(text).Get());
        changed_ = true;
    }
    XmlNode ParentNode(XmlNode node) override
    {
        IXMLDOMNode* parent = nullptr;
        return node && NodeOf(node)->get_parentNode(&parent) == S_OK ? Hold(parent) : Hold(nullptr);
    }
    void RemoveChild(XmlNode parent, XmlNode child) override
    {
        IXMLDOMNode* removed = nullptr;
        changed_ = true;
        if (parent && child && SUCCEEDED(NodeOf(parent)->removeChild(NodeOf(child), &removed)) && removed) {
            removed->Release();
        }
    }
    bool SameText(const std::string& a, const std::string& b) override
    {
        return VarBstrCmp(Bstr(a).Get(), Bstr(b).Get(), LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_EQ);
    }

private:
    // Every node handed out keeps one reference, released with the document, so a handle stays
    // valid however the store uses it and nothing leaks.
    XmlNode Hold(IXMLDOMNode* node)
    {
        if (!node) return nullptr;
        held_.push_back(node);
        return reinterpret_cast<XmlNode>(node);
    }
    XmlLoadResult LoadFile(const std::string& location);
    static IXMLDOMNode* NodeOf(XmlNode handle) { return reinterpret_cast<IXMLDOMNode*>(handle); }
    // The work of Save; a failed system call leaves its error for Save to put into words.
    XmlSaveResult Replace(const std::string& location);

    void ReleaseHeld()
    {
        for (IXMLDOMNode* node : held_) node->Release();
        held_.clear();
    }

    bool uninitialize_ = false;
    IXMLDOMDocument* doc_ = nullptr;
    XmlLoadResult loaded_ = XmlLoadResult::Missing;
    bool changed_ = false;  // whether the document differs from what was loaded
    std::string why_;       // of the last failed Load or Save, where the system gave a reason
    std::vector<IXMLDOMNode*> held_;
};

ComXmlDocument::ComXmlDocument()
{
    // S_FALSE: COM was already started on this thread, but the call still counts and is balanced.
    // RPC_E_CHANGED_MODE: the thread runs a multithreaded apartment, where the DOM works as well;
    // that start is not ours to end.
    HRESULT init = CoInitialize(nullptr);
    uninitialize_ = SUCCEEDED(init);
    if (FAILED(init) && init != RPC_E_CHANGED_MODE) return;
    held_.reserve(64);
    doc_ = NewDomDocument();
}

ComXmlDocument::~ComXmlDocument()
{
    ReleaseHeld();
    if (doc_) doc_->Release();
    if (uninitialize_) CoUninitialize();
}

XmlLoadResult ComXmlDocument::Load(const std::string& location)
{
    loaded_ = LoadFile(location);
    changed_ = false;
    return loaded_;
}

XmlLoadResult ComXmlDocument::LoadFile(const std::string& location)
{
    ReleaseHeld();
    std::wstring path = FullPath(location);
    // A load that fails leaves the document empty, whatever it held before.
    VARIANT_BOOL loaded = VARIANT_FALSE;
    HRESULT hr = doc_->load(PathVariant(path).Get(), &loaded);
    long error = 0;
    IXMLDOMParseError* parseError = nullptr;
    why_.clear();
    if (SUCCEEDED(doc_->get_parseError(&parseError)) && parseError) {
        parseError->get_errorCode(&error);
        Bstr reason;
        long line = 0;
        if (error != 0 && parseError->get_reason(reason.Out()) == S_OK && reason.Get()) {
            parseError->get_line(&line);
            why_ = reason.Text();
            while (!why_.empty() && (why_.back() == '\n' || why_.back() == '\r' || why_.back() == ' ')) why_.pop_back();
            if (line > 0) why_ += " (line " + std::to_string(line) + ")";
        }
        parseError->Release();
    }
    if (hr == S_OK && loaded == VARIANT_TRUE && error == 0) return XmlLoadResult::Loaded;
    if (path.empty()) return XmlLoadResult::Missing;
    // The load does not say why it failed: only a file that is not there, or holds nothing that
    // could be lost, may be written anew.
    WIN32_FILE_ATTRIBUTE_DATA file;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &file)) {
        DWORD why = GetLastError();
        why_ = SystemText(why);
        return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? XmlLoadResult::Missing
                                                                          : XmlLoadResult::Unreadable;
    }
    if (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return XmlLoadResult::Unreadable;
    if (file.nFileSizeHigh == 0 && file.nFileSizeLow == 0) return XmlLoadResult::Missing;
    HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        why_ = SystemText(GetLastError());
        return XmlLoadResult::Unreadable;
    }
    CloseHandle(probe);
    return XmlLoadResult::Malformed;
}

XmlSaveResult ComXmlDocument::Save(const std::string& location)
{
    why_.clear();
    const XmlSaveResult result = Replace(location);
    if (result == XmlSaveResult::WriteFailed && GetLastError() != ERROR_SUCCESS) why_ = SystemText(GetLastError());
    return result;
}

XmlSaveResult ComXmlDocument::Replace(const std::string& location)
{
    SetLastError(ERROR_SUCCESS);
    std::wstring path = FullPath(location);
    if (path.empty()) return XmlSaveResult::NoLocation;
    if (loaded_ != XmlLoadResult::Loaded && loaded_ != XmlLoadResult::Missing) return XmlSaveResult::NotLoaded;
    if (loaded_ == XmlLoadResult::Loaded && !changed_) return XmlSaveResult::Unchanged;

    ReplaceTarget target;
    const XmlSaveResult found = FindReplaceTarget(path, target);
    if (found != XmlSaveResult::Saved) return found;

    // The new content is complete in memory, and checked, before any file is touched.
    std::string bytes;
    if (!SaveToBytes(doc_, bytes)) return XmlSaveResult::WriteFailed;
    if (!ReadsBackAs(bytes, doc_)) return XmlSaveResult::Mismatch;
    return ReplaceFileContent(target, bytes);
}

}  // namespace

std::unique_ptr<settings::XmlDocument> CreateWin32XmlDocument()
{
    auto document = std::make_unique<ComXmlDocument>();
    if (!document->Ok()) return nullptr;
    return document;
}

}  // namespace k7v::platform
