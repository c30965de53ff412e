// Mirrored cursor files: copies checked pixel by pixel against a model of
// the image (not byte tricks), refusals that leave no file, copy names, and
// mutated files through the writer with a guard page behind the data.
#include "pointer/cursors_internal.h"
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low byte first, as cursor files expect, and drops anything above 16 bits; Put32
// relies on this order by writing its low half before its high half.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Width and height are those of the visible picture. CursorFile doubles the height only when it
// writes the bitmap header, because the stored rows also include the AND mask.
struct Image {
    int width, height, bits, hotX, hotY;
    Bytes data;   // palette and rows as stored
};

// Rows are padded to whole 32-bit words: 20 pixels at 1 bit take 4 bytes, and 256 pixels take 32.
size_t Stride(int width, int bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

// A 1-bit image of random XOR and AND rows, padding bits clear.
Image MonoImage(int width, int height, int hotX, int hotY, unsigned seed) {
    std::mt19937 random(seed);
    // The data starts with a two-entry palette, black then white. These 8 bytes are what
    // CursorFile and ExpectedData skip to reach the rows.
    Image image = {width, height, 1, hotX, hotY, {0, 0, 0, 0, 255, 255, 255, 0}};
    const size_t stride = Stride(width, 1);
    for (int r = 0; r < 2 * height; ++r)
        for (size_t i = 0; i < stride; ++i) {
            uint8_t byte = static_cast<uint8_t>(random());
            // For width 20, byte 2 of a row covers columns 16 to 23, so its low four bits are
            // cleared, and byte 3 becomes 0. ExpectedData moves only real columns into zeroed
            // rows, so random padding here would make the comparison fail.
            for (int bit = 0; bit < 8; ++bit)
                if (static_cast<int>(i * 8) + bit >= width) byte &= static_cast<uint8_t>(~(0x80 >> bit));
            image.data.push_back(byte);
        }
    return image;
}

// A 32-bit image: random colour rows and a random AND mask.
Image ColourImage(int width, int height, int hotX, int hotY, unsigned seed) {
    std::mt19937 random(seed);
    Image image = {width, height, 32, hotX, hotY, {}};
    // Four bytes per pixel need no row padding, but the mask rows do: 32 x 32 gives 4096 colour
    // bytes plus 128 mask bytes.
    const size_t bytes = static_cast<size_t>(width) * 4 * height + Stride(width, 1) * height;
    for (size_t i = 0; i < bytes; ++i) image.data.push_back(static_cast<uint8_t>(random()));
    return image;
}

// Lays out a 6-byte header, one 16-byte entry per image and then the images in the same order.
// Tests that edit single bytes depend on these positions.
Bytes CursorFile(const std::vector<Image>& images) {
    Bytes file;
    Put16(file, 0);
    Put16(file, 2);
    Put16(file, static_cast<uint32_t>(images.size()));
    // The first image begins right after the directory: at 22 for one image, at 38 for two. Each
    // entry then advances the offset by the size of its own image.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (const Image& image : images) {
        // The entry has one byte per dimension, so 256 is stored as 0; the full width still stands
        // in the bitmap header below.
        file.push_back(static_cast<uint8_t>(image.width & 0xFF));
        file.push_back(static_cast<uint8_t>(image.height & 0xFF));
        file.push_back(0);
        file.push_back(0);
        Put16(file, static_cast<uint32_t>(image.hotX));
        Put16(file, static_cast<uint32_t>(image.hotY));
        Put32(file, static_cast<uint32_t>(40 + image.data.size()));
        Put32(file, offset);
        offset += static_cast<uint32_t>(40 + image.data.size());
    }
    for (const Image& image : images) {
        const size_t palette = image.bits == 1 ? 8 : 0;
        Put32(file, 40);
        Put32(file, static_cast<uint32_t>(image.width));
        // The header's height counts both stacked parts, the XOR or colour rows and the AND rows.
        Put32(file, static_cast<uint32_t>(2 * image.height));
        Put16(file, 1);
        Put16(file, static_cast<uint32_t>(image.bits));
        Put32(file, 0);
        // The image size field leaves out the palette: a 32 x 32 1-bit image has 264 data bytes
        // and stores 256.
        Put32(file, static_cast<uint32_t>(image.data.size() - palette));
        for (int i = 0; i < 4; ++i) Put32(file, 0);
        file.insert(file.end(), image.data.begin(), image.data.end());
    }
    return file;
}

// The leftmost pixel is the highest bit of its byte: column 10 is read from byte 1, shifted right
// by 5.
bool MonoBit(const Bytes& rows, size_t stride, int r, int c) { return (rows[r * stride + c / 8] >> (7 - c % 8)) & 1; }

// The model: where each pixel of the source must land.
Bytes ExpectedData(const Image& image, int type) {
    Bytes out = image.data;
    const int w = image.width, h = image.height;
    if (image.bits == 1) {
        const size_t stride = Stride(w, 1);
        Bytes rows(image.data.begin() + 8, image.data.end());
        Bytes mirrored(rows.size(), 0);
        for (int r = 0; r < 2 * h; ++r) {
            if (type == 4) {
                // XOR 0 with AND 1 leaves the screen as it is. The whole stride is filled, so the
                // padding bits of the AND rows are expected to be set as well.
                memset(&mirrored[r * stride], r < h ? 0x00 : 0xFF, stride);
                continue;
            }
            for (int c = 0; c < w; ++c) {
                const int half = r < h ? 0 : h;
                // Rows flip inside their own half, so the XOR and AND parts never mix: with a
                // height of 32, row 35 goes to 32 + (31 - 3) = 60.
                const int toRow = (type & 2) ? half + (h - 1 - (r - half)) : r;
                const int toColumn = (type & 1) ? w - 1 - c : c;
                if (MonoBit(rows, stride, r, c)) mirrored[toRow * stride + toColumn / 8] |= 0x80 >> (toColumn % 8);
            }
        }
        std::copy(mirrored.begin(), mirrored.end(), out.begin() + 8);
        return out;
    }
    const size_t stride = static_cast<size_t>(w) * 4;
    if (type == 4) {
        for (size_t i = 0; i < out.size(); ++i) out[i] = i < stride * h ? 0x00 : 0xFF;
        return out;
    }
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int toRow = (type & 2) ? h - 1 - r : r;
            const int toColumn = (type & 1) ? w - 1 - c : c;
            // All four bytes of a pixel move together, so alpha stays with its colour. The AND
            // mask behind the colour rows is expected unchanged, since out began as a copy of the
            // source.
            memcpy(&out[toRow * stride + toColumn * 4], &image.data[r * stride + c * 4], 4);
        }
    return out;
}

Bytes ExpectedFile(std::vector<Image> images, int type) {
    std::vector<Image> expected = images;
    for (Image& image : expected) {
        const int w = image.width ? image.width : 256, h = image.height ? image.height : 256;
        // The hotspot is subtracted from the full width, so 3 in a 32-pixel image becomes 29. Type
        // 4 keeps the hotspot where it was.
        if (type == 1 || type == 3) image.hotX = w - image.hotX;
        if (type == 2 || type == 3) image.hotY = h - image.hotY;
        image.data = ExpectedData(image, type);
    }
    return CursorFile(expected);
}

TEST(CursorFiles, CopiesArePixelExact) {
    struct Case {
        const char* name;
        std::vector<Image> images;
    } cases[] = {
        {"1-bit 32", {MonoImage(32, 32, 3, 5, 1)}},
        {"1-bit 20", {MonoImage(20, 20, 4, 2, 2)}},
        {"32-bit", {ColourImage(32, 32, 7, 9, 3)}},
        {"width byte 0", {MonoImage(256, 32, 10, 3, 4)}},
        {"two images", {MonoImage(32, 32, 1, 1, 5), ColourImage(48, 48, 20, 2, 6)}},
    };
    for (const Case& c : cases) {
        const Bytes source = CursorFile(c.images);
        for (int type = 1; type <= 4; ++type) {
            SCOPED_TRACE(testing::Message() << c.name << " type " << type);
            Bytes copy;
            ASSERT_TRUE(BuildMirroredCursor(source.data(), source.size(), type, &copy));
            std::vector<Image> images = c.images;
            for (Image& image : images) image.width &= 0x1FF;
            const Bytes expected = ExpectedFile(images, type);
            ASSERT_EQ(copy.size(), expected.size());
            EXPECT_TRUE(copy == expected);
        }
    }
    // The 256 pixels wide entry mirrors its hotspot against 256.
    const Bytes wide = CursorFile({MonoImage(256, 32, 10, 3, 4)});
    Bytes copy;
    ASSERT_TRUE(BuildMirroredCursor(wide.data(), wide.size(), 1, &copy));
    // Bytes 10 and 11 are the horizontal hotspot of the first entry: 6 bytes of header, then 4
    // into the entry. 256 - 10 gives 246.
    EXPECT_EQ(copy[10] | copy[11] << 8, 246);
}

std::wstring TempPath(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

bool WriteBytes(const std::wstring& path, const Bytes& bytes) {
    // CREATE_ALWAYS empties an existing file, so a shorter case written to the same path keeps no
    // tail of the previous one.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    CloseHandle(file);
    return ok;
}

TEST(CursorFiles, RefusedFilesLeaveNoCopy) {
    // This file has 326 bytes: the directory entry at 6, the bitmap header at 22, the palette at
    // 62 and the rows at 70. Each variant below is built from these positions, except the RIFF
    // one.
    const Bytes good = CursorFile({MonoImage(32, 32, 3, 5, 7)});
    Bytes riff = {'R', 'I', 'F', 'F', 0x20, 0, 0, 0, 'A', 'C', 'O', 'N'};
    riff.resize(64, 0);
    Bytes icon = good;
    icon[2] = 1;   // an icon, not a cursor
    Bytes shortData = good;
    shortData.resize(good.size() - 1);   // the entry reaches past the end
    Bytes farOffset = good;
    // Bytes 18 to 21 hold the data offset, low byte first, so 22 becomes 255; with the entry's 304
    // bytes the image would end at 559, past the 326 available.
    farOffset[18] = 0xFF;   // offset high byte: outside the file
    Bytes wrapping = good;
    for (int i = 14; i < 22; ++i) wrapping[i] = 0xFF;   // size and offset near 4 GB each
    Bytes manyEntries = good;
    // A directory of 255 entries would need 6 + 16 * 255 = 4086 bytes.
    manyEntries[4] = 0xFF;   // 255 entries: the directory runs past the end
    Bytes sizeField = good;
    // The low byte of the stored 256 changes, which makes 511, while the whole entry has only 304
    // bytes.
    sizeField[6 + 16 + 20] = 0xFF;   // the image size field exceeds the entry
    Bytes compressed = good;
    compressed[6 + 16 + 16] = 1;
    struct Case {
        const char* name;
        const Bytes* bytes;
    } cases[] = {{"RIFF", &riff},          {"icon header", &icon},       {"short data", &shortData},
                 {"offset", &farOffset},   {"wrapping", &wrapping},      {"directory", &manyEntries},
                 {"size field", &sizeField}, {"compressed", &compressed}};
    const std::wstring source = TempPath(L"tq_cursor_source.cur");
    const std::wstring target = TempPath(L"tq_cursor_source_tq1.cur");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteBytes(source, *c.bytes));
        EXPECT_FALSE(WriteMirroredCursorFile(source.c_str(), target.c_str(), 1));
        EXPECT_EQ(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    ASSERT_TRUE(WriteBytes(source, good));
    // The unedited bytes pass through the same two paths, which shows that the refusals above come
    // from the edits and not from the folder or the names.
    EXPECT_TRUE(WriteMirroredCursorFile(source.c_str(), target.c_str(), 1));
    EXPECT_NE(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);
    // The copy must go before the call with type 5, or the last attribute check would find this
    // file.
    DeleteFileW(target.c_str());
    // A copy name over 260 characters is refused.
    const std::wstring longTarget = TempPath(L"") + std::wstring(270, L'a') + L".cur";
    EXPECT_FALSE(WriteMirroredCursorFile(source.c_str(), longTarget.c_str(), 1));
    EXPECT_FALSE(WriteMirroredCursorFile(source.c_str(), target.c_str(), 5));
    EXPECT_EQ(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(source.c_str());
}

// Takes the place of the real folder lookup, so the expected paths are the same on every machine.
// CopyNames only builds names, so the folder need not exist.
bool TestFolder(wchar_t out[260]) {
    wcscpy_s(out, 260, L"C:\\users\\me\\Tavimo\\Cursors");
    return true;
}

TEST(CursorFiles, CopyNames) {
    // The lookup is a global shared with other tests. The checks here are EXPECT, which lets a
    // failed one still reach the line that puts it back.
    auto saved = g_GetCursorFolder;
    g_GetCursorFolder = TestFolder;
    wchar_t out[260];
    EXPECT_EQ(GetMirroredCursorPath(L"C:\\Windows\\Cursors\\arrow.cur", out, 1), 0);
    EXPECT_STREQ(out, L"C:\\users\\me\\Tavimo\\Cursors\\arrow_tq1.cur");
    EXPECT_EQ(GetMirroredCursorPath(L"C:\\x\\arrow_eoa.cur", out, 4), 0);
    EXPECT_STREQ(out, L"C:\\users\\me\\Tavimo\\Cursors\\arrow_eoa_tq4.cur");
    EXPECT_EQ(GetMirroredCursorPath(nullptr, out, 1), 22);
    // The source and the output may not be the same buffer; this returns 22 (EINVAL), as a null
    // source does.
    EXPECT_EQ(GetMirroredCursorPath(out, out, 1), 22);
    // Folder, separator, 250 letters and the suffix come to 285 characters, more than the 260 the
    // output holds.
    const std::wstring longName = L"C:\\x\\" + std::wstring(250, L'b') + L".cur";
    EXPECT_NE(GetMirroredCursorPath(longName.c_str(), out, 1), 0);
    g_GetCursorFolder = saved;
}

TEST(CursorFiles, MutatedFilesOnAGuardPageNeverCrashTheWriter) {
    const Bytes seeds[] = {CursorFile({MonoImage(32, 32, 3, 5, 8)}), CursorFile({ColourImage(32, 32, 3, 5, 9)}),
                           CursorFile({MonoImage(20, 20, 1, 1, 10), ColourImage(24, 24, 2, 2, 11)})};
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    size_t largest = 0;
    for (const Bytes& seed : seeds) largest = seed.size() > largest ? seed.size() : largest;
    // Protection works on whole pages, so the span is rounded up: the largest seed has 4286 bytes
    // and takes 8192 with 4096-byte pages.
    const size_t span = ((largest + page - 1) / page) * page;
    uint8_t* region = static_cast<uint8_t*>(VirtualAlloc(nullptr, span + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(region, nullptr);
    DWORD old = 0;
    // Any access at or past the end of the data now faults at once instead of reading neighbouring
    // memory unnoticed.
    ASSERT_TRUE(VirtualProtect(region + span, page, PAGE_NOACCESS, &old));
    // The fixed seed repeats the same mutations on each run, so a crash can be reproduced.
    std::mt19937 random(1234);
    int accepted = 0;
    for (int round = 0; round < 100000; ++round) {
        Bytes file = seeds[round % 3];
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            // The upper limit is itself drawn at random from 80 up, which favours the front of the
            // file, where the headers are. For 326 bytes the limit is at most 325, so the index
            // stays inside.
            const size_t at = random() % (file.size() < 80 ? file.size() : 80 + random() % (file.size() - 80));
            file[at] = static_cast<uint8_t>(random());
        }
        // About a quarter of the rounds also cut the file, at times down to nothing; the data
        // pointer then lies exactly on the guard page.
        if (random() % 4 == 0) file.resize(random() % file.size());
        // The file ends where the guard page begins.
        uint8_t* data = region + span - file.size();
        if (!file.empty()) memcpy(data, file.data(), file.size());
        Bytes copy;
        // Either answer is fine here, since an edit may touch only pixels. The count shows how
        // many rounds got past the checks into the copying itself.
        if (BuildMirroredCursor(data, file.size(), 1 + static_cast<int>(random() % 4), &copy)) ++accepted;
    }
    std::printf("%d of 100000 mutated files accepted\n", accepted);
    VirtualFree(region, 0, MEM_RELEASE);
}

}  // namespace
