// Token categories and tokens read from the registry the way Windows keeps
// them: a category key with DefaultTokenId and a Tokens sub-key; a token key
// with its values and an Attributes sub-key.
#include "sapistandin/standin.h"
#include <vector>

namespace sapistandin {
namespace {

// Serves token categories, their tokens and token sub-keys from the registry, read-only. A client
// gives Category an identifier, which is a full path with the root key spelled out, then asks it
// for the default token or for a list; TokenEnum turns the listed paths into DataKey objects as
// they are fetched. OpenPath resolves such paths for both classes by matching the root name
// without regard to case and opening what follows it. A path with any other root fails, and a
// successful open gives the caller a key it must close.
bool OpenPath(const std::wstring& id, REGSAM access, HKEY* out) {
    struct Root {
        const wchar_t* name;
        HKEY key;
    } roots[] = {{L"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE}, {L"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER}};
    for (const Root& root : roots) {
        size_t length = wcslen(root.name);
        if (_wcsnicmp(id.c_str(), root.name, length) == 0)
            return RegOpenKeyExW(root.key, id.c_str() + length, 0, access, out) == ERROR_SUCCESS;
    }
    return false;
}

// One class acts as a token, opened by SetId, and as a plain sub-key, opened by OpenKey. Either
// way the object owns its registry handle and closes it when the last reference goes.
struct DataKey : Object<StubSpObjectToken, ISpDataKey, ISpObjectToken> {
    HKEY key = nullptr;
    std::wstring id;
    ~DataKey() override {
        if (key) RegCloseKey(key);
    }
    HRESULT STDMETHODCALLTYPE GetStringValue(LPCWSTR name, LPWSTR* value) override {
        if (!value) return E_POINTER;
        *value = nullptr;
        if (!key) return E_UNEXPECTED;
        wchar_t text[1024];
        // One character is held back for the terminator, as registry strings may be stored without
        // one. With two-byte characters the limit is 2046 bytes, so the index written below is at
        // most 1023, the last slot. "en" stored without a terminator is 4 bytes and gets its zero
        // at index 2.
        DWORD size = sizeof(text) - sizeof(wchar_t), type = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return SPERR_NOT_FOUND;
        text[size / sizeof(wchar_t)] = 0;
        *value = CoTaskCopy(text);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenKey(LPCWSTR name, ISpDataKey** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        auto* sub = new DataKey;
        sub->id = id + L"\\" + name;
        if (!key || RegOpenKeyExW(key, name, 0, KEY_READ, &sub->key) != ERROR_SUCCESS) {
            // The new object holds its single initial reference, so Release deletes it; its key is
            // still null and the destructor skips the close.
            sub->Release();
            return SPERR_NOT_FOUND;
        }
        *out = sub;
        return S_OK;
    }
    // As a token.
    HRESULT STDMETHODCALLTYPE SetId(LPCWSTR category, LPCWSTR tokenId, WINBOOL) override {
        if (!tokenId) return E_POINTER;
        // A token is bound once. Opening a second path would overwrite the handle that the
        // destructor has to close.
        if (key) return E_UNEXPECTED;
        id = tokenId;
        if (!OpenPath(id, KEY_READ, &key)) return SPERR_NOT_FOUND;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* out) override {
        if (!out) return E_POINTER;
        *out = CoTaskCopy(id);
        return S_OK;
    }
};

struct TokenEnum : Object<StubEnumSpObjectTokens, IEnumSpObjectTokens> {
    std::vector<std::wstring> ids;
    size_t next = 0;
    HRESULT STDMETHODCALLTYPE Next(ULONG count, ISpObjectToken** out, ULONG* fetched) override {
        ULONG done = 0;
        while (done < count && next < ids.size()) {
            auto* token = new DataKey;
            // A key that can no longer be opened is skipped and does not use up a place in the
            // output. With three identifiers, the second one gone, a request for two returns the
            // first and third.
            if (FAILED(token->SetId(nullptr, ids[next++].c_str(), FALSE))) {
                token->Release();
                continue;
            }
            out[done++] = token;
        }
        if (fetched) *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetCount(ULONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<ULONG>(ids.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next = 0;
        return S_OK;
    }
};

struct Category : Object<StubSpObjectTokenCategory, ISpObjectTokenCategory, ISpDataKey> {
    std::wstring id;
    HRESULT STDMETHODCALLTYPE SetId(LPCWSTR categoryId, WINBOOL) override {
        if (!categoryId) return E_POINTER;
        HKEY key;
        // The open only proves that the category exists. No handle is kept, and later calls reopen
        // the path from id, which changes only on success.
        if (!OpenPath(categoryId, KEY_READ, &key)) return SPERR_NOT_FOUND;
        RegCloseKey(key);
        id = categoryId;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* out) override {
        if (!out) return E_POINTER;
        *out = CoTaskCopy(id);
        return S_OK;
    }
    std::vector<std::wstring> TokenIds() const {
        std::vector<std::wstring> ids;
        HKEY key;
        if (!OpenPath(id + L"\\Tokens", KEY_READ, &key)) return ids;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            // RegEnumKeyExW replaces the length with that of the name it found, so the full buffer
            // size has to be restored for each pass.
            DWORD length = 256;
            if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            ids.push_back(id + L"\\Tokens\\" + name);
        }
        RegCloseKey(key);
        return ids;
    }
    HRESULT STDMETHODCALLTYPE EnumTokens(LPCWSTR, LPCWSTR, IEnumSpObjectTokens** out) override {
        if (!out) return E_POINTER;
        if (id.empty()) return E_UNEXPECTED;
        // TQ_SAPI_TOKENS_GATE holds the listing of a category (a recogniser
        // search that takes its time).
        PassGate(L"TQ_SAPI_TOKENS_GATE", L"tokens requested");
        auto* tokens = new TokenEnum;
        // The paths are copied after the gate has been passed, so the list reflects the registry
        // at that moment and later changes do not alter it.
        tokens->ids = TokenIds();
        *out = tokens;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultTokenId(LPWSTR* out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (id.empty()) return E_UNEXPECTED;
        HKEY key;
        if (OpenPath(id, KEY_READ, &key)) {
            wchar_t text[1024];
            DWORD size = sizeof(text) - sizeof(wchar_t), type = 0;
            LONG code = RegQueryValueExW(key, L"DefaultTokenId", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
            RegCloseKey(key);
            if (code == ERROR_SUCCESS && type == REG_SZ) {
                text[size / sizeof(wchar_t)] = 0;
                *out = CoTaskCopy(text);
                return S_OK;
            }
        }
        // Without a usable DefaultTokenId string, the first token in registry enumeration order
        // becomes the default.
        std::vector<std::wstring> ids = TokenIds();
        if (ids.empty()) return SPERR_NOT_FOUND;
        *out = CoTaskCopy(ids.front());
        return S_OK;
    }
};

}  // namespace

HRESULT CreateTokenCategory(REFIID iid, void** out) {
    auto* category = new Category;
    HRESULT hr = category->QueryInterface(iid, out);
    // QueryInterface raised the count from 1 to 2, and this drops it to the caller's single
    // reference. If the interface was refused, the count goes from 1 to 0 and the object is
    // deleted.
    category->Release();
    return hr;
}

HRESULT CreateToken(REFIID iid, void** out) {
    auto* token = new DataKey;
    HRESULT hr = token->QueryInterface(iid, out);
    token->Release();
    return hr;
}

}  // namespace sapistandin
