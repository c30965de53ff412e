// The test build's update signing key pair: tests sign their packages with
// it, and the test build of the program trusts only it.
#pragma once
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
#include <cstdint>
#include <string>

inline constexpr uint8_t kTestUpdatePublicKey[64] = {
    0xB9, 0x8D, 0x14, 0x61, 0x61, 0x22, 0xD7, 0xF2, 0x63, 0x2C, 0x9B, 0x97, 0xA3, 0x56, 0x88, 0xAC,
    0x52, 0x11, 0x8C, 0xEF, 0x42, 0xF1, 0xD9, 0x1C, 0x67, 0xC7, 0x73, 0x72, 0x78, 0xB2, 0x54, 0x13,
    0x37, 0x1F, 0xEC, 0x82, 0xF8, 0x43, 0xCE, 0x93, 0xEB, 0x80, 0xF3, 0xCF, 0xB4, 0x72, 0xBC, 0xBB,
    0xC3, 0x0E, 0xB7, 0xAE, 0xBA, 0xBE, 0xAA, 0x76, 0x59, 0x5A, 0x22, 0xC5, 0xBD, 0xA0, 0xF6, 0x92};
inline constexpr uint8_t kTestUpdatePrivateKey[32] = {
    0x3F, 0x35, 0x67, 0x86, 0x82, 0x6D, 0x6B, 0x29, 0x6F, 0x2E, 0xD6, 0xDB, 0x24, 0xFE, 0x2F, 0xB3,
    0x75, 0xD9, 0x60, 0xCB, 0xDE, 0xAB, 0xF6, 0xA0, 0x27, 0x61, 0xC9, 0x67, 0x0C, 0x02, 0x91, 0x39};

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
