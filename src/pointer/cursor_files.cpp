// Mirrored copies of cursor files: the scheme route of the edge mirroring
// points the user's cursor scheme at copies whose images and hotspots are
// mirrored. The source file is untrusted input: every entry must lie within
// it before a byte of it is read.
#include "pointer/cursors_internal.h"
#include "frame/store/settings.h"
#include "frame/store/process_values.h"
#include <shlobj.h>
#include <cwchar>

namespace {

// The limit also keeps the size within the DWORD that ReadFile and WriteFile take.
const size_t kMaxCursorFileBytes = 16u << 20;   // far above any real cursor file

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void Write16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Swaps the nibbles, then the bit pairs, then neighbouring bits: 0x01 becomes 0x10, then 0x40,
// then 0x80.
uint8_t ReverseBits(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// One 1-bit row mirrored: bytes and bits reversed, then shifted left by the
// padding so that the pixels stay at the start of the row.
void MirrorMonoRow(const uint8_t* in, uint8_t* out, size_t pixelBytes, unsigned pad) {
    for (size_t i = 0; i < pixelBytes; ++i) out[i] = ReverseBits(in[pixelBytes - 1 - i]);
    if (!pad) return;
    // Works in place from left to right, so out[i + 1] is still unshifted when its top bits are
    // taken. A 12-pixel row AB C0 has pad 4: reversed it is 03 D5, shifted 3D 50.
    for (size_t i = 0; i < pixelBytes; ++i) {
        const unsigned next = i + 1 < pixelBytes ? out[i + 1] : 0;
        out[i] = static_cast<uint8_t>(out[i] << pad | next >> (8 - pad));
    }
}

// The pixel data of one image (after its 40-byte header) mirrored into out,
// which holds a copy of it; false when the header does not fit the rules.
bool MirrorImage(const uint8_t* image, size_t imageSize, int entryWidth, int entryHeight, int type, uint8_t* out) {
    // Only the plain 40-byte bitmap header is accepted. An image stored as PNG starts with other
    // bytes and is refused here, as is one without any pixel data.
    if (imageSize <= 40 || Read32(image) != 40) return false;
    const int32_t width = static_cast<int32_t>(Read32(image + 4));
    const int32_t height = static_cast<int32_t>(Read32(image + 8));
    const uint16_t planes = Read16(image + 12), bits = Read16(image + 14);
    const uint32_t compression = Read32(image + 16), sizeField = Read32(image + 20);
    const uint32_t clrUsed = Read32(image + 32);
    // The bitmap height may be twice the entry's, since a cursor stacks the colour rows and the
    // mask rows in one image. Matching against the entry, which is 1 to 256, also rules out
    // negative and huge sizes before they enter the arithmetic below.
    if (width != entryWidth || (height != entryHeight && height != 2 * entryHeight) || planes != 1 ||
        (bits != 1 && bits != 32) || compression != 0)
        return false;
    // Rows are padded to whole 4-byte units: at 1 bit, 32 pixels take 4 bytes and 33 take 8.
    const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    const size_t data = imageSize - 40;
    const uint8_t* in = image + 40;
    uint8_t* pixels = out + 40;
    if (bits == 1) {
        const size_t rows = static_cast<size_t>(height);
        // A colour count of 0 stands for the full palette of a 1-bit image, two entries of 4
        // bytes.
        const size_t palette = static_cast<size_t>(clrUsed ? clrUsed : 2) * 4;
        // The palette is compared with the data size before it is subtracted, because the unsigned
        // difference would otherwise wrap round and let a short image through.
        if (clrUsed > 256 || sizeField < stride * rows || data < sizeField || data < palette ||
            data - palette < stride * rows)
            return false;
        const uint8_t* rowsIn = in + palette;
        uint8_t* rowsOut = pixels + palette;
        const size_t xorRows = rows / 2;
        const size_t pixelBytes = (static_cast<size_t>(width) + 7) / 8;
        const unsigned pad = static_cast<unsigned>(8 * pixelBytes - static_cast<size_t>(width));
        for (size_t r = 0; r < rows; ++r) {
            uint8_t* target = rowsOut + r * stride;
            if (type == 4) {
                // Type 4 makes an invisible cursor: a mask of ones keeps the screen and an XOR
                // part of zeros changes nothing.
                memset(target, r < xorRows ? 0x00 : 0xFF, stride);
                continue;
            }
            size_t from = r;
            // Each half is turned over within itself, so the XOR rows and the mask rows do not
            // change places. With 64 rows, row 0 comes from 31 and row 32 from 63.
            if (type == 2 || type == 3) from = r < xorRows ? xorRows - 1 - r : xorRows + (rows - 1 - r);
            const uint8_t* source = rowsIn + from * stride;
            memcpy(target, source, stride);
            if (type == 1 || type == 3) MirrorMonoRow(source, target, pixelBytes, pad);
        }
        return true;
    }
    const size_t colourRows = static_cast<size_t>(entryHeight);
    // The two tests together prove that the colour rows lie inside the data, so the copy loop
    // needs no check of its own.
    if (sizeField < stride * colourRows || data < sizeField) return false;
    if (type == 4) {
        const size_t zeros = stride * (static_cast<size_t>(height) / 2);
        for (size_t i = 0; i < data; ++i) pixels[i] = i < zeros ? 0x00 : 0xFF;
        return true;
    }
    for (size_t r = 0; r < colourRows; ++r)
        for (size_t c = 0; c < static_cast<size_t>(width); ++c) {
            // Whole 4-byte pixels are moved, so the channels keep their order. At width 32, column
            // 0 goes to column 31. Reading from the source and not from the copy keeps already
            // written pixels out of it.
            const size_t toRow = (type == 2 || type == 3) ? colourRows - 1 - r : r;
            const size_t toColumn = (type == 1 || type == 3) ? static_cast<size_t>(width) - 1 - c : c;
            memcpy(pixels + toRow * stride + toColumn * 4, in + r * stride + c * 4, 4);
        }
    return true;
}

bool CursorFolderBesideSettings(wchar_t out[260]) {
    if (g_InstanceMode != INSTANCE_NORMAL) {
        // The console user's own folder, asked with that user's token; none
        // unless the mirror names that user.
        ConsoleUserScope user;
        if (!user.allowed()) return false;
        wchar_t* roaming = nullptr;
        wchar_t path[MAX_PATH];
        const bool found = SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, user.token(), &roaming)) &&
                           roaming && swprintf(path, MAX_PATH, L"%ls\\Tavimo", roaming) > 0;
        if (roaming) CoTaskMemFree(roaming);
        if (!found || (!CreateDirectoryW(path, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)) return false;
        wcscpy_s(out, 260, path);
        return true;
    }
    wchar_t folder[MAX_PATH];
    wcscpy_s(folder, g_SettingsPath);
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (!slash) return false;
    slash[1] = 0;
    // The 7 is the length of the folder name appended next; 260 includes the closing zero.
    if (wcslen(folder) + 7 >= 260) return false;
    wcscat_s(folder, L"Cursors");
    if (!CreateDirectoryW(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    wcscpy_s(out, 260, folder);
    return true;
}

}  // namespace

bool (*g_GetCursorFolder)(wchar_t out[260]) = CursorFolderBesideSettings;

int GetMirroredCursorPath(const wchar_t* source, wchar_t out[260], int type) {
    if (!source || !out || source == out) return 22;   // EINVAL, as the callers expect
    wchar_t folder[260];
    if (!g_GetCursorFolder(folder)) return ERROR_PATH_NOT_FOUND;
    const wchar_t* name = wcsrchr(source, L'\\');
    name = name ? name + 1 : source;
    // The dot is looked for in the file name only, so one in a folder name does not count. Type 1
    // of arrow.cur becomes arrow_tq1.cur, and a name without a dot just gets the suffix.
    const wchar_t* dot = wcsrchr(name, L'.');
    const size_t stem = dot ? static_cast<size_t>(dot - name) : wcslen(name);
    wchar_t path[600];
    if (swprintf(path, 600, L"%ls\\%.*ls_tq%d%ls", folder, static_cast<int>(stem), name, type, dot ? dot : L"") < 0 ||
        wcslen(path) >= 260)
        return ERROR_FILENAME_EXCED_RANGE;
    wcscpy_s(out, 260, path);
    return 0;
}

bool BuildMirroredCursor(const uint8_t* file, size_t size, int type, std::vector<uint8_t>* out) {
    if (!file || size < 6 || type < 1 || type > 4) return false;
    if (Read16(file) != 0 || Read16(file + 2) != 2) return false;
    const size_t count = Read16(file + 4);
    // The file starts with 6 bytes and one 16-byte entry per image. The whole table must fit
    // before the loop reads any entry.
    if (count == 0 || 6 + 16 * count > size) return false;
    std::vector<uint8_t> result(file, file + 6 + 16 * count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = file + 6 + 16 * i;
        // Held in 64 bits so that the sum of two 32-bit fields cannot wrap round and pass the
        // range check.
        const uint64_t imageSize = Read32(entry + 8), offset = Read32(entry + 12);
        if (offset + imageSize > size) return false;
        // The size bytes cannot hold 256, so the format writes it as 0.
        const int width = entry[0] ? entry[0] : 256, height = entry[1] ? entry[1] : 256;
        const uint32_t x = Read16(entry + 4), y = Read16(entry + 6);
        uint8_t* written = result.data() + 6 + 16 * i;
        if (type == 1 || type == 3) Write16(written + 4, static_cast<uint32_t>(width) - x);
        if (type == 2 || type == 3) Write16(written + 6, static_cast<uint32_t>(height) - y);
        // The insert may move the vector's memory, so the image's place is kept as an index and
        // the address is taken afterwards. The pointer into the table is not used beyond this
        // point.
        const size_t at = result.size();
        result.insert(result.end(), file + offset, file + offset + imageSize);
        if (!MirrorImage(file + offset, static_cast<size_t>(imageSize), width, height, type, result.data() + at))
            return false;
    }
    // The caller's vector is touched only after each image has passed, so a failure leaves it as
    // it was.
    out->swap(result);
    return true;
}

bool WriteMirroredCursorFile(const wchar_t* source, const wchar_t* target, int type) {
    if (!source || !target || wcslen(target) >= 260 || wcslen(source) >= 260) return false;
    // Stays in scope to the end of the function, so it covers the reading as well as the writing.
    ConsoleUserScope user;
    if (!user.allowed()) return false;
    HANDLE in = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size = {};
    std::vector<uint8_t> bytes;
    DWORD read = 0;
    bool ok = GetFileSizeEx(in, &size) && size.QuadPart > 0 && static_cast<uint64_t>(size.QuadPart) <= kMaxCursorFileBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        ok = ReadFile(in, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
    }
    CloseHandle(in);
    std::vector<uint8_t> copy;
    // The copy is complete in memory before the target is opened, so a refused source neither
    // creates nor empties a target file.
    if (!ok || !BuildMirroredCursor(bytes.data(), bytes.size(), type, &copy)) return false;
    HANDLE out = CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    ok = WriteFile(out, copy.data(), static_cast<DWORD>(copy.size()), &written, nullptr) && written == copy.size();
    // CloseHandle stands first so that it runs even after a failed write; the file must be closed
    // before it can be deleted below.
    ok = CloseHandle(out) && ok;
    if (!ok) DeleteFileW(target);
    return ok;
}
