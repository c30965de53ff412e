// A stand-in for the shell's compressed folder (never shipped): an IStorage
// over a zip file, initialised through IPersistFolder. It reads stored
// (uncompressed) entries, which is what the test zips hold; compressed ones
// fail to read. Entry names are given as the zip holds them, path part by
// path part, so that a hostile name reaches the program as it would on
// Windows.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Serves a zip file through COM: DllGetClassObject hands out the one class factory, whose
// instances are empty storages until Initialize reads a whole file into memory and ParseZip
// indexes it. Storages then list children, open streams over the entry data, or make nested
// storages that differ only in their name prefix. Storages and streams share the archive by
// reference count, so it outlives whichever of them goes first. Storages, streams and enumerators
// each raise this count while alive, and DllCanUnloadNow allows unloading only at zero.
LONG g_ObjectCount = 0;
const CLSID kCompressedFolder = {0xE88DCCE0, 0xB7B3, 0x11D1, {0xA9, 0xF0, 0x00, 0xAA, 0x00, 0x60, 0xFA, 0x31}};

struct ZipEntry {
    std::wstring name;   // "/"-separated as stored
    uint32_t offset;     // of the data
    uint32_t size;
    // Zero means stored, the one method ZipStream::Read accepts; entries with other methods are
    // still listed and opened.
    uint16_t method;
    FILETIME modified;
};

// Starts with one reference that belongs to its creator, and the last Release deletes it, so it
// must be made with new. Entries hold offsets into bytes, so bytes must not change once ParseZip
// has run.
struct ZipArchive {
    LONG references = 1;
    std::vector<uint8_t> bytes;
    std::vector<ZipEntry> entries;
    void AddRef() { InterlockedIncrement(&references); }
    void Release() {
        if (!InterlockedDecrement(&references)) delete this;
    }
};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before the shift, since a value of 0x80 or more would
// otherwise move into the sign bit of an int. Callers check that four bytes are there.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Fills entries from the central directory, found through the end record. It returns false as soon
// as a record runs past the buffer or lacks its signature, possibly with some entries already
// added, so the caller must discard the archive on failure.
bool ParseZip(ZipArchive* zip) {
    const std::vector<uint8_t>& b = zip->bytes;
    if (b.size() < 22) return false;
    // The end record is 22 bytes plus a trailing comment of up to 65535, so the search walks
    // backwards from the last place it could start. A 110-byte file without a comment matches at
    // once, at 88.
    size_t end = b.size() - 22;
    while (U32(&b[end]) != 0x06054b50) {
        if (end == 0 || b.size() - end > 22 + 65535) return false;
        --end;
    }
    uint16_t count = U16(&b[end + 10]);
    size_t at = U32(&b[end + 16]);
    for (uint16_t i = 0; i < count; ++i) {
        if (at + 46 > b.size() || U32(&b[at]) != 0x02014b50) return false;
        uint16_t nameLength = U16(&b[at + 28]);
        // A directory record is 46 fixed bytes, then name, extra field and comment. Checking its
        // end here covers the name read below and gives the start of the next record.
        size_t next = at + 46 + nameLength + U16(&b[at + 30]) + U16(&b[at + 32]);
        if (next > b.size()) return false;
        ZipEntry entry;
        entry.method = U16(&b[at + 10]);
        entry.size = U32(&b[at + 24]);
        uint32_t local = U32(&b[at + 42]);
        if (local + 30 > b.size()) return false;
        // The data follows the local header's own name and extra field, whose lengths are read
        // from that header because its extra field may differ from the directory's. A header at 0
        // with a 5-byte name and no extra field puts the data at 35.
        entry.offset = local + 30 + U16(&b[local + 26]) + U16(&b[local + 28]);
        DosDateTimeToFileTime(U16(&b[at + 14]), U16(&b[at + 12]), &entry.modified);
        // The first call only measures. The length is passed explicitly because names in a zip
        // have no terminator, which also means the result needs no trimming.
        int wide = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(&b[at + 46]), nameLength, nullptr, 0);
        entry.name.resize(wide);
        MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(&b[at + 46]), nameLength, entry.name.data(), wide);
        zip->entries.push_back(entry);
        at = next;
    }
    return true;
}

// Allocates with the COM task allocator because the receiver of a STATSTG frees its name with
// CoTaskMemFree.
wchar_t* CopyName(const std::wstring& name) {
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((name.size() + 1) * sizeof(wchar_t)));
    if (copy) memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    return copy;
}

// A forward-only reader over one entry. It keeps its own copy of the entry and a reference on the
// archive, so it goes on working after the storage that opened it is released or initialised with
// another file.
class ZipStream final : public IStream {
public:
    ZipStream(ZipArchive* zip, const ZipEntry& entry) : zip_(zip), entry_(entry) {
        zip_->AddRef();
        InterlockedIncrement(&g_ObjectCount);
    }
    ~ZipStream() {
        zip_->Release();
        InterlockedDecrement(&g_ObjectCount);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = InterlockedDecrement(&references_);
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
        if (entry_.method != 0) return E_NOTIMPL;
        // Cannot wrap, because position_ grows only by take, which is at most what is left. With
        // size 10, position 8 and count 5, the call copies 2 bytes; the next one copies none and
        // still returns S_OK, so the end shows only in the count read.
        ULONG left = entry_.size - position_;
        ULONG take = count < left ? count : left;
        if (entry_.offset + entry_.size > zip_->bytes.size()) return STG_E_READFAULT;
        memcpy(buffer, &zip_->bytes[entry_.offset + position_], take);
        position_ += take;
        if (read) *read = take;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        // Zeroing leaves the name null whatever flags the caller passes, so there is no name to
        // free.
        memset(stat, 0, sizeof(*stat));
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = entry_.size;
        stat->mtime = entry_.modified;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    LONG references_ = 1;
    ZipArchive* zip_;
    ZipEntry entry_;
    ULONG position_ = 0;
};

// Walks a snapshot of one folder's children made by EnumElements. The items arrive without names:
// the creator must fill names and then call BindNames before the first Next, which copies from
// those pointers.
class ZipEnum final : public IEnumSTATSTG {
public:
    explicit ZipEnum(std::vector<STATSTG> items) : items_(std::move(items)) { InterlockedIncrement(&g_ObjectCount); }
    ~ZipEnum() { InterlockedDecrement(&g_ObjectCount); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IEnumSTATSTG) {
            *out = static_cast<IEnumSTATSTG*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = InterlockedDecrement(&references_);
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, STATSTG* out, ULONG* fetched) override {
        ULONG given = 0;
        while (given < count && next_ < items_.size()) {
            out[given] = items_[next_++];
            // Replaces the pointer into names with a copy the caller owns, so the result stays
            // usable after the enumerator is gone.
            out[given].pwcsName = CopyName(items_[next_ - 1].pwcsName);
            ++given;
        }
        if (fetched) *fetched = given;
        // S_FALSE tells the caller that the list ran out: asking for 5 with 3 left fills 3 and
        // returns S_FALSE.
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        // May move past the end; Next then finds nothing to give until Reset. Landing exactly on
        // the end still counts as success.
        next_ += count;
        return next_ <= items_.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumSTATSTG**) override { return E_NOTIMPL; }
    // Names live in the enumerator's own strings.
    std::vector<std::wstring> names;
    // Points each item at its string in names. Changing names afterwards could leave those
    // pointers dangling, so it runs once the list is complete.
    void BindNames() {
        for (size_t i = 0; i < items_.size() && i < names.size(); ++i)
            items_[i].pwcsName = const_cast<wchar_t*>(names[i].c_str());
    }

private:
    LONG references_ = 1;
    std::vector<STATSTG> items_;
    size_t next_ = 0;
};

// One folder level of the archive. The prefix is empty at the root and otherwise ends in "/", so
// prefix plus child name gives the full stored name. A null archive means Initialize has not
// succeeded yet.
class ZipStorage final : public IStorage, public IPersistFolder {
public:
    ZipStorage(ZipArchive* zip, std::wstring prefix) : zip_(zip), prefix_(std::move(prefix)) {
        if (zip_) zip_->AddRef();
        InterlockedIncrement(&g_ObjectCount);
    }
    ~ZipStorage() {
        if (zip_) zip_->Release();
        InterlockedDecrement(&g_ObjectCount);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // IUnknown is answered through the IStorage base each time, because COM compares those
        // pointers to tell whether two interfaces belong to the same object. IPersistFolder is
        // offered only with an empty prefix, so nested storages cannot be pointed at another file.
        if (riid == IID_IUnknown || riid == IID_IStorage) {
            *out = static_cast<IStorage*>(this);
        } else if ((riid == IID_IPersistFolder || riid == IID_IPersist) && prefix_.empty()) {
            *out = static_cast<IPersistFolder*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = InterlockedDecrement(&references_);
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
        *clsid = kCompressedFolder;
        return S_OK;
    }
    // Loads the file named by the item list. The new archive replaces the old one only after
    // reading and parsing succeed, so a failed call leaves the storage as it was.
    HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE items) override {
        wchar_t path[MAX_PATH];
        if (!SHGetPathFromIDListW(items, path)) return E_INVALIDARG;
        HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
        auto* zip = new (std::nothrow) ZipArchive;
        LARGE_INTEGER size = {};
        GetFileSizeEx(file, &size);
        DWORD read = 0;
        // Files of 64 MiB (67108864 bytes) or more are refused before the buffer is allocated,
        // which also keeps the size within the DWORD that ReadFile takes.
        bool ok = zip && size.QuadPart < (64 << 20);
        if (ok) {
            zip->bytes.resize(static_cast<size_t>(size.QuadPart));
            ok = ReadFile(file, zip->bytes.data(), static_cast<DWORD>(zip->bytes.size()), &read, nullptr) &&
                 read == zip->bytes.size() && ParseZip(zip);
        }
        CloseHandle(file);
        if (!ok) {
            if (zip) zip->Release();
            return E_FAIL;
        }
        // The creator's reference passes to this storage, hence no AddRef. Streams and nested
        // storages opened earlier hold their own references and keep reading the old archive.
        if (zip_) zip_->Release();
        zip_ = zip;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream**) override {
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR* name, void*, DWORD, DWORD, IStream** out) override {
        *out = nullptr;
        if (!zip_) return E_UNEXPECTED;
        // Names must match exactly, including case, and the first of several equal names wins. The
        // name may itself contain "/", since it is simply joined to the prefix.
        for (const ZipEntry& entry : zip_->entries)
            if (entry.name == prefix_ + name) {
                *out = new (std::nothrow) ZipStream(zip_, entry);
                return *out ? S_OK : E_OUTOFMEMORY;
            }
        return STG_E_FILENOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage**) override {
        return STG_E_ACCESSDENIED;
    }
    // Does not check that the folder exists: an unknown name gives a storage that lists nothing
    // and finds no streams. Without an archive it still succeeds, and the new storage then answers
    // E_UNEXPECTED when used.
    HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR* name, IStorage*, DWORD, SNB, DWORD, IStorage** out) override {
        *out = new (std::nothrow) ZipStorage(zip_, prefix_ + name + L"/");
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    // Derives the direct children from the flat list of full names. For "a/b.txt", "a/c.txt" and
    // "d.txt" the root lists folder "a" and stream "d.txt", while prefix "a/" lists "b.txt" and
    // "c.txt".
    HRESULT STDMETHODCALLTYPE EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out) override {
        *out = nullptr;
        if (!zip_) return E_UNEXPECTED;
        std::vector<std::pair<std::wstring, STATSTG>> children;
        for (const ZipEntry& entry : zip_->entries) {
            if (entry.name.compare(0, prefix_.size(), prefix_) != 0) continue;
            std::wstring rest = entry.name.substr(prefix_.size());
            // A folder's own entry, such as "a/" seen from inside "a/", leaves nothing after the
            // prefix and is not its own child.
            if (rest.empty()) continue;
            // Only "/" separates parts, so a backslash stays within the child's name. A name such
            // as "/x" gives a folder with an empty name, which OpenStorage reaches through the
            // prefix "/".
            size_t slash = rest.find(L'/');
            std::wstring child = rest.substr(0, slash);
            bool folder = slash != std::wstring::npos;
            bool known = false;
            // Entries below the same folder collapse into one child, and the first one seen
            // decides its type, size and time.
            for (const auto& existing : children) known = known || existing.first == child;
            if (known) continue;
            STATSTG stat = {};
            stat.type = folder ? STGTY_STORAGE : STGTY_STREAM;
            stat.cbSize.QuadPart = folder ? 0 : entry.size;
            stat.mtime = entry.modified;
            children.push_back({child, stat});
        }
        auto* result = new (std::nothrow) ZipEnum([&] {
            std::vector<STATSTG> list;
            for (const auto& c : children) list.push_back(c.second);
            return list;
        }());
        if (!result) return E_OUTOFMEMORY;
        result->names.reserve(children.size());
        for (const auto& c : children) result->names.push_back(c.first);
        // Must follow the last push_back, because growing the vector could move the strings whose
        // buffers the items point to.
        result->BindNames();
        *out = result;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR*, const OLECHAR*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*, const FILETIME*) override {
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE SetClass(REFCLSID) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE SetStateBits(DWORD, DWORD) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        memset(stat, 0, sizeof(*stat));
        stat->type = STGTY_STORAGE;
        stat->clsid = kCompressedFolder;
        return S_OK;
    }

private:
    LONG references_ = 1;
    ZipArchive* zip_;
    std::wstring prefix_;
};

// A single static object, so AddRef and Release return constants and never delete it, and
// QueryInterface needs no AddRef.
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* storage = new (std::nothrow) ZipStorage(nullptr, L"");
        if (!storage) return E_OUTOFMEMORY;
        HRESULT hr = storage->QueryInterface(riid, out);
        // Drops the creation reference. After a successful query the caller's reference keeps the
        // storage alive; after a failed one this deletes it.
        storage->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_Factory;

}  // namespace

// Clears the result before checking the class, so a caller that gets an error also gets a null
// pointer. Only the compressed folder class is served.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != kCompressedFolder) return CLASS_E_CLASSNOTAVAILABLE;
    return g_Factory.QueryInterface(riid, out);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_ObjectCount == 0 ? S_OK : S_FALSE; }
