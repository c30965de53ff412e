// The test update signing key pair: tests sign their packages with it, and
// the test build of the program trusts only it. Made on this machine when the
// build was configured (tests/tests.cmake), never kept in the repository.
#pragma once
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
#include <cstdint>
#include <string>
#include "test_update_key.h"

inline constexpr uint8_t kTestUpdatePublicKey[64] = TQ_TEST_UPDATE_PUBLIC_KEY;
inline constexpr uint8_t kTestUpdatePrivateKey[32] = TQ_TEST_UPDATE_PRIVATE_KEY;

// The file's SHA-256, or empty.
inline std::string Sha256OfFile(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char block[65536];
    DWORD read = 0;
    while (ReadFile(file, block, sizeof(block), &read, nullptr) && read) bytes.append(block, read);
    CloseHandle(file);
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::string digest(32, '\0');
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return {};
    bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0 &&
              BCryptHashData(hash, reinterpret_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(bytes.size()), 0) >= 0 &&
              BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(digest.data()), 32, 0) >= 0;
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok ? digest : std::string();
}

// Base64 of the r||s signature of the file's SHA-256 with the test key, or
// empty.
inline std::wstring SignFileWithTestKey(const wchar_t* path) {
    std::string digest = Sha256OfFile(path);
    if (digest.size() != 32) return {};
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) < 0) return {};
    struct {
        BCRYPT_ECCKEY_BLOB header;
        uint8_t xyd[96];
    } blob = {{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, 32}, {}};
    memcpy(blob.xyd, kTestUpdatePublicKey, 64);
    memcpy(blob.xyd + 64, kTestUpdatePrivateKey, 32);
    BCRYPT_KEY_HANDLE key = nullptr;
    uint8_t signature[64];
    ULONG size = 0;
    bool ok = BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPRIVATE_BLOB, &key, reinterpret_cast<PUCHAR>(&blob),
                                  sizeof(blob), 0) >= 0 &&
              BCryptSignHash(key, nullptr, reinterpret_cast<PUCHAR>(digest.data()), 32, signature, 64, &size, 0) >= 0 &&
              size == 64;
    if (key) BCryptDestroyKey(key);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok) return {};
    wchar_t text[128];
    DWORD length = 128;
    if (!CryptBinaryToStringW(signature, 64, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, text, &length)) return {};
    return text;
}
