// The face-app receiver's packet readers: VMC protocol (OSC), OpenSeeFace,
// VTube Studio JSON, iFacialMocap and Facemotion3d text, Live Link Face. Every
// reader runs on the receive thread, allocates nothing and reads only inside
// the datagram it was given; a packet that does not fit its dialect is dropped.
#include "trackers/face_internal.h"
#include "trackers/trackers.h"
#include "pointer/pointer.h"
#include "frame/store/settings.h"
#include <cfloat>
#include <cmath>
#include <cstring>

// Turns face-app datagrams into eye flags, a mouth value, an eyebrow value and head poses for the
// pointer. ProcessPacket picks a reader by source kind: OSC packets must pass the well-formedness
// check before the library calls ProcessMessage for their messages, while the binary and text
// readers fill a FaceReading. A reader that takes a pose calls Accept to stamp the packet, then
// PrepareHeadPose to decide whether the pointer may have it, and the pose ends in
// g_FaceHeadPoseSink. Facial values are applied before the pose because its validity can depend on
// the eye flags. Blink and mouth fields stay in the listener between packets, so a packet may
// carry just some of them.
volatile float g_MouthValue = kFaceValueUnknown;
volatile float g_EyebrowValue = kFaceValueUnknown;
FaceHeadPoseSink g_FaceHeadPoseSink = HeadAnglesToPointer;

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr size_t kTextBufferSize = 4098;

// Bit 0x800 is 2048, the base of the face source kinds. It is clear while another back-end is the
// tracker and this receiver only supplies facial values beside it.
bool IsActiveTracker() { return (g_TrackerKind & 0x800) != 0; }

// The pointer may move: nothing but calibration (0x4) or the eye-close pause
// (0x8) pauses it, or only the mouse is paused and eye control is off.
bool PassesPauseGate() {
    uint32_t pause = g_PauseFlags;
    if ((pause & ~0xCu) == 0) return true;
    // Bit 0x4 is outside this mask, so calibration together with another pause still blocks: 0x5
    // fails the first test, and here 0x5 & ~0xB leaves 0x4.
    return (g_PauseWhen & 0x8000) && pause != 0 && (pause & ~0xBu) == 0 && !IsWindowsEyeControlOn();
}

// DBL_MAX marks "no smoothed position yet"; both axes are set together so that the next pose
// starts afresh.
void ResetSmoothing() {
    g_SmoothedPointerX = DBL_MAX;
    g_SmoothedPointerY = DBL_MAX;
}

// Copied bytewise because the fields sit at unaligned offsets such as 49 or 1777. The byte order
// already matches the little-endian host.
float LoadFloatLE(const unsigned char* p) {
    float value;
    memcpy(&value, p, 4);
    return value;
}

uint32_t LoadU32BE(const unsigned char* p) {
    // The casts come before the shifts because a byte promotes to signed int, where 0x80 or more
    // shifted by 24 would overflow.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

float LoadFloatBE(const unsigned char* p) {
    uint32_t bits = LoadU32BE(p);
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// Mouth value from jaw-open and mouth-close: a small opening counts as is, a
// wide one ten times.
float MouthFromJawAndClose(double jaw, double close) {
    // The step depends on the jaw alone, not on the difference. With close 0.1, jaw 0.15 gives
    // 0.05 and jaw 0.5 gives 4.0. Inputs must be on the 0 to 1 scale, and the result is negative
    // when close exceeds jaw.
    double m = jaw - close;
    if (jaw >= 0.2) m *= 10;
    return static_cast<float>(m);
}

// Finds key in [begin, end) and reads the number right after it.
bool FindValue(const char* begin, const char* end, const char* key, double* value) {
    // The first occurrence of the key decides: if no number follows it, the search fails without
    // trying a later one. ReadDecimal knows no end pointer, so the buffer must be zero-terminated
    // at or after end. On failure *value is left untouched.
    size_t keyLength = strlen(key);
    if (!begin || end <= begin || static_cast<size_t>(end - begin) < keyLength) return false;
    const char* last = end - keyLength;
    for (const char* p = begin; p <= last; ++p) {
        // memchr hops to the next possible start; the count includes last itself, the final
        // position where the whole key still fits.
        p = static_cast<const char*>(memchr(p, key[0], static_cast<size_t>(last - p) + 1));
        if (!p) return false;
        if (memcmp(p, key, keyLength) == 0) {
            // The number must start before the end of the region as well.
            if (p + keyLength >= end) return false;
            return ReadDecimal(p + keyLength, value);
        }
    }
    return false;
}

bool FindEither(const char* begin, const char* end, const char* key, const char* otherKey, double* value) {
    // The second key is also tried when the first one is present but has no readable number after
    // it.
    return FindValue(begin, end, key, value) || (otherKey && FindValue(begin, end, otherKey, value));
}

double ValueOr(const char* begin, const char* end, const char* key, const char* otherKey, double missing) {
    double value;
    return FindEither(begin, end, key, otherKey, &value) ? value : missing;
}

bool AllFinite(double a, double b, double c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

}  // namespace

// Works independently of the locale and does not skip leading blanks, so the number must start
// exactly at text. For "12.5e-1" the mantissa is 125 and the exponent -1, then -2, giving 125 /
// 100 = 1.25. *value is written only on success.
bool ReadDecimal(const char* text, double* value) {
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    double mantissa = 0;
    int digits = 0, exponent = 0;
    while (*p >= '0' && *p <= '9') {
        // Only the first 18 digits, leading zeros included, enter the mantissa. Further integer
        // digits raise the exponent to keep the magnitude, and further fraction digits are
        // dropped.
        if (digits < 18) mantissa = mantissa * 10 + (*p - '0');
        else ++exponent;
        ++digits;
        ++p;
    }
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            if (digits < 18) {
                mantissa = mantissa * 10 + (*p - '0');
                --exponent;
            }
            ++digits;
            ++p;
        }
    }
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        // A separate pointer looks ahead, so an "e" with no digits behind it is ignored and "5e"
        // reads as 5.
        const char* q = p + 1;
        bool negativeExponent = false;
        if (*q == '+' || *q == '-') negativeExponent = *q++ == '-';
        if (*q >= '0' && *q <= '9') {
            int e = 0;
            while (*q >= '0' && *q <= '9') {
                // Accumulation stops once e reaches 10000, so it never exceeds 99999 and cannot
                // overflow however many digits follow.
                if (e < 10000) e = e * 10 + (*q - '0');
                ++q;
            }
            exponent += negativeExponent ? -e : e;
        }
    }
    // Dividing by a whole power of ten rounds less than multiplying by an inexact one such as 0.1.
    // A huge positive exponent makes the power infinite, which the next test rejects, even for a
    // zero mantissa (0 times infinity is NaN). A huge negative one yields 0.
    double result = exponent >= 0 ? mantissa * std::pow(10.0, exponent) : mantissa / std::pow(10.0, -exponent);
    if (!std::isfinite(result)) return false;
    *value = negative ? -result : result;
    return true;
}

// ---- OSC well-formedness, with the OSC library's own rules but every read
// bounded by the packet.

namespace {

// The end of a 4-byte padded string at p (the library's rule: a leading zero
// byte is a 4-byte empty string), or null when it does not end inside.
const char* OscStringEnd(const char* p, const char* end) {
    if (p >= end || end - p < 4) return nullptr;
    if (p[0] == '\0') return p + 4;
    // Looks only at the last byte of each group of four, since padding guarantees a zero there in
    // the final group. "abc" plus a zero ends at p + 4; "abcd" needs four more zero bytes and ends
    // at p + 8.
    for (const char* q = p + 3; q < end; q += 4) {
        if (*q == '\0') return q + 1;
    }
    return nullptr;
}

bool IsWellFormedOscMessage(const char* data, size_t size) {
    // A leading '#' belongs to bundles, so it can't start a message address.
    if (size == 0 || (size & 3) != 0 || data[0] == '#') return false;
    const char* end = data + size;
    const char* tags = OscStringEnd(data, end);
    if (!tags) return false;
    // An address with no type tags at all is accepted as whole; ProcessMessage then has to find
    // the tags it needs.
    if (tags == end) return true;
    if (*tags != ',') return false;
    // Reading tags[1] stays inside the packet: the size and each string end are multiples of four,
    // so at least four bytes remain here.
    if (tags[1] == '\0') return true;
    const char* argument = OscStringEnd(tags, end);
    if (!argument) return false;
    int arrayLevel = 0;
    for (const char* tag = tags + 1; *tag; ++tag) {
        // Recomputed for each tag, because argument moves on as values are passed. It can reach 0,
        // after which only tags without data still pass.
        size_t left = static_cast<size_t>(end - argument);
        switch (*tag) {
        // These tags carry their whole meaning in the letter and take no argument bytes.
        case 'T': case 'F': case 'N': case 'I':
            break;
        case '[':
            ++arrayLevel;
            break;
        case ']':
            if (--arrayLevel < 0) return false;
            break;
        case 'i': case 'f': case 'c': case 'r': case 'm':
            if (left < 4) return false;
            argument += 4;
            break;
        case 'h': case 't': case 'd':
            if (left < 8) return false;
            argument += 8;
            break;
        case 's': case 'S':
            argument = OscStringEnd(argument, end);
            if (!argument) return false;
            break;
        case 'b': {
            if (left < 4) return false;
            uint64_t blob = LoadU32BE(reinterpret_cast<const unsigned char*>(argument));
            // A blob is its 4-byte length plus data padded to a multiple of four: length 5 pads to
            // 8 and takes 12 bytes. The 64-bit sum keeps a length near 0xFFFFFFFF from wrapping to
            // a small number.
            uint64_t padded = (blob + 3) & ~static_cast<uint64_t>(3);
            if (4 + padded > left) return false;
            argument += 4 + padded;
            break;
        }
        default:
            return false;
        }
    }
    // Each '[' must have been closed. Bytes left over after the last argument are tolerated.
    return arrayLevel == 0;
}

bool IsWellFormedOscElement(const char* data, size_t size, int depth) {
    if (size == 0 || (size & 3) != 0) return false;
    if (data[0] != '#') return IsWellFormedOscMessage(data, size);
    // The depth limit bounds the recursion, and thus the stack, for bundles nested in bundles. The
    // 16 bytes are the "#bundle" string with its zero and an 8-byte time tag, which is not
    // examined; a bundle with nothing after them passes.
    if (depth > 16 || size < 16 || memcmp(data, "#bundle\0", 8) != 0) return false;
    const char* p = data + 16;
    const char* end = data + size;
    while (p < end) {
        if (end - p < 4) return false;
        uint32_t elementSize = LoadU32BE(reinterpret_cast<const unsigned char*>(p));
        p += 4;
        // Compared with the bytes that remain rather than added to p, so an oversized length can't
        // form a pointer beyond the packet. The recursive call refuses sizes of zero or not
        // divisible by four, which keeps p aligned.
        if (elementSize > static_cast<size_t>(end - p)) return false;
        if (!IsWellFormedOscElement(p, elementSize, depth + 1)) return false;
        p += elementSize;
    }
    return true;
}

}  // namespace

bool IsWellFormedOscPacket(const char* data, size_t size) {
    // The limit is the largest multiple of four that fits in a signed 32-bit integer, the type in
    // which the size is handed on.
    return data && size <= 0x7FFFFFFC && IsWellFormedOscElement(data, size, 0);
}

// ---- The listener.

VMCPacketListener::VMCPacketListener(int32_t sourceKind, uint64_t firstPacketTick)
    : kind(sourceKind),
      senderAddress(0xFFFFFFFFu),
      lastPacketTick(firstPacketTick),
      blink(-1.0f),
      leftBlink(-1.0f),
      rightBlink(-1.0f),
      mouthA(-1.0f),
      mouthO(-1.0f),
      lastTraPosTick(0) {}

VMCPacketListener::~VMCPacketListener() = default;

// Returns the tick of the previously accepted packet. FeedHeadPose takes the interval between that
// and lastPacketTick, so this must run first and the result must be kept. Rejected packets don't
// come here and leave the tick alone.
uint64_t VMCPacketListener::Accept(const IpEndpointName& sender) {
    uint64_t previous = lastPacketTick;
    lastPacketTick = GetTickCount64();
    senderAddress = static_cast<uint32_t>(sender.address);
    return previous;
}

void VMCPacketListener::ResetSmoothingIfActive() {
    // Beside another back-end the smoothed position belongs to that tracker's pointer, so a
    // dropped face packet must not clear it.
    if (IsActiveTracker()) ResetSmoothing();
}

void VMCPacketListener::UpdateBlinkState() {
    // Blink values grow as an eye closes, and an eye counts as found while its value is below the
    // threshold. With 0.8, a left blink of 0.85 and a right one of 0.1 give left false and right
    // true. The initial -1 counts as open, and a NaN as closed.
    float threshold = 0.9f;
    if (kind == FACE_KIND_OPENSEEFACE) threshold = 0.7f;
    else if (kind == FACE_KIND_VTUBE_STUDIO || kind == FACE_KIND_IFACIALMOCAP || kind == FACE_KIND_FACEMOTION3D ||
             kind == FACE_KIND_LIVE_LINK)
        threshold = 0.8f;
    bool left, right;
    // The combined value stands for both eyes when the sender gives no
    // per-eye values: both zero, or never sent.
    if ((leftBlink == 0.0f && rightBlink == 0.0f) || (leftBlink == -1.0f && rightBlink == -1.0f)) {
        left = right = threshold > blink;
    } else {
        left = threshold > leftBlink;
        right = threshold > rightBlink;
    }
    g_LeftEyeFound = left;
    g_RightEyeFound = right;
    // Only with input bit 0x1 set do the eyes decide tracking validity; with it clear,
    // PrepareHeadPose sets the flag instead. An unlisted g_EyeToUse value leaves the flag as it
    // was.
    if ((g_TrackerKind & 0x200) || !(g_InputMethod & 0x1)) return;
    switch (g_EyeToUse) {
    case 0: g_TrackingValid = left || right; break;
    case 1: g_TrackingValid = left; break;
    case 2: g_TrackingValid = right; break;
    case 3: g_TrackingValid = left && right; break;
    default: break;
    }
}

void FeedHeadPose(VMCPacketListener* listener, bool valid, double yaw, double pitch, double roll,
                  uint64_t previousPacketTick, int assumedRate) {
    // Needs Accept to have stamped the current packet. A gap of 33 ms gives 30.3 poses a second,
    // and 60 / 30.3 rounds to 2 calls. An accepted interval is at most 99 ms, which gives 6. Two
    // packets within one tick, or a gap of 100 ms or more, use assumedRate: 15 gives 4 calls, 60
    // gives one.
    uint64_t dt = listener->lastPacketTick - previousPacketTick;
    double rate = 0;
    if (listener->lastPacketTick > previousPacketTick && dt < 100) rate = 1000.0 / static_cast<double>(dt);
    else if (assumedRate < 60) rate = assumedRate;
    int count = 1;
    if (rate > 0) count = static_cast<int>(std::lround(60.0 / rate));
    if (count < 1) count = 1;
    // ProcessMessage sets the low bit for Bone/Pos and clears it for Tra/Pos, and an odd kind gets
    // half the range. VTube Studio (2065), iFacialMocap (2081) and Facemotion3d (2113) are odd as
    // well and so also use the halves.
    bool odd = (g_TrackerKind & 1) != 0;
    double rangeX = odd ? 7.5 : 15.0, rangeY = odd ? 2.8125 : 5.625;
    for (int i = 0; i < count; ++i)
        g_FaceHeadPoseSink(valid, yaw, pitch, roll, rangeX, rangeY, 0, 0, g_GazeTraceShown != 0);
}

void VMCPacketListener::ProcessPacket(const char* data, int size, const IpEndpointName& sender) {
    if (!data || size <= 0) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    switch (kind) {
    case FACE_KIND_OPENSEEFACE: ProcessOpenSeeFace(bytes, static_cast<size_t>(size), sender); return;
    case FACE_KIND_VTUBE_STUDIO:
    case FACE_KIND_IFACIALMOCAP:
    case FACE_KIND_FACEMOTION3D: ProcessTextPacket(data, static_cast<size_t>(size), sender); return;
    case FACE_KIND_LIVE_LINK: ProcessLiveLink(bytes, static_cast<size_t>(size), sender); return;
    // Both VMC kinds arrive here, so ProcessMessage may flip the low bit of kind without changing
    // the reader.
    default: break;
    }
    // OSC: a broken packet is dropped here rather than ending the receive loop.
    if (!IsWellFormedOscPacket(data, static_cast<size_t>(size))) return;
    try {
        osc::OscPacketListener::ProcessPacket(data, size, sender);
    } catch (...) {
    }
}

// Shared tail of the binary and text dialects: steps after an accepted packet.
namespace {
// The has flags tell an absent value from a zero one. Without hasHead no pose is handed over at
// all; with hasHead but not headValid the sink can still get a call, marked invalid.
struct FaceReading {
    bool hasLeft = false, hasRight = false;
    float leftBlink = 0, rightBlink = 0;
    bool hasMouth = false;
    float mouth = 0;
    bool hasEyebrow = false;
    bool eyebrowAlways = false;
    float eyebrow = 0;
    bool hasHead = false;
    bool headValid = false;
    double yaw = 0, pitch = 0, roll = 0;
    int assumedRate = 60;
};
}  // namespace

static void ApplyFacialValues(VMCPacketListener* listener, const FaceReading& r) {
    // An eye the packet doesn't mention keeps its former blink value. The fields must be set
    // before UpdateBlinkState reads them.
    if (r.hasLeft) listener->leftBlink = r.leftBlink;
    if (r.hasRight) listener->rightBlink = r.rightBlink;
    if (g_TrackerKind & 0xA00) listener->UpdateBlinkState();
    if ((g_InputMethod & 0xC00) && r.hasMouth) g_MouthValue = r.mouth;
    // The text readers use a negative eyebrow for "not sent", so the last known value survives;
    // eyebrowAlways lets a dialect store negative readings too.
    if ((g_InputMethod & 0x1000) && r.hasEyebrow && (r.eyebrowAlways || r.eyebrow >= 0)) g_EyebrowValue = r.eyebrow;
}

// Before a dialect hands its pose to FeedHeadPose: only the active tracker's
// packets count; a packet marks tracking valid unless the eye-close click
// decides that from the eyes; a paused pointer forgets its smoothing, so that
// the first pose after the pause counts as new. False when the pose is not to
// be handed over.
static bool PrepareHeadPose() {
    if (!IsActiveTracker()) return false;
    // Set ahead of the pause test, so tracking stays valid while the pointer is paused.
    if (!(g_InputMethod & 0x1)) g_TrackingValid = 1;
    if (!PassesPauseGate()) {
        ResetSmoothing();
        return false;
    }
    return true;
}

static bool BothEyesOrHeld() {
    if (g_LeftEyeFound && g_RightEyeFound) return true;
    // When both eyes are required, closing one to hold an action would otherwise invalidate the
    // pose and stop the pointer during the hold.
    return g_EyeToUse == 3 && IsEyeCloseActionHeld();
}

void VMCPacketListener::ProcessOpenSeeFace(const unsigned char* data, size_t size, const IpEndpointName& sender) {
    // Only these two exact lengths are taken, which also keeps every fixed offset below inside the
    // datagram. The mouth and eyebrow fields are read from the longer one only.
    if (size != 1785 && size != 1729) {
        ResetSmoothingIfActive();
        return;
    }
    FaceReading r;
    r.hasLeft = r.hasRight = true;
    // The packet's eye values fall as the eye closes, so they are inverted: 0.2 becomes a blink of
    // 0.8, above this kind's threshold of 0.7.
    r.rightBlink = 1.0f - LoadFloatLE(data + 20);
    r.leftBlink = 1.0f - LoadFloatLE(data + 24);
    if (size == 1785) {
        // Maps -1..1 to 0..1, so a resting 0 becomes 0.5.
        auto mapped = [&](size_t offset) { return (LoadFloatLE(data + offset) + 1.0f) * 0.5f; };
        r.hasMouth = true;
        r.mouth = mapped(1777);
        r.hasEyebrow = true;
        r.eyebrowAlways = true;
        // The eyebrow value is the highest of four readings, so raising one brow is enough.
        float brows = mapped(1741);
        const size_t others[] = {1745, 1753, 1757};
        for (size_t offset : others) {
            float v = mapped(offset);
            if (v > brows) brows = v;
        }
        r.eyebrow = brows;
    }
    double e0 = LoadFloatLE(data + 49), e1 = LoadFloatLE(data + 53), e2 = LoadFloatLE(data + 57);
    uint64_t previous = Accept(sender);
    ApplyFacialValues(this, r);
    if (!PrepareHeadPose()) return;
    double yaw = e1;
    // Folds an angle lying near plus or minus 180 to one around zero: 170 gives 10, and -170 gives
    // -10.
    double pitch = (e0 > 0 ? 180.0 : -180.0) - e0;
    double roll = 90.0 - e2;
    // A pose of exactly zero on all axes counts as no pose, and NaN or infinity from the packet is
    // marked invalid as well.
    bool valid = BothEyesOrHeld() && !(yaw == 0 && pitch == 0 && roll == 0) && AllFinite(yaw, pitch, roll);
    FeedHeadPose(this, valid, yaw, pitch, roll, previous, 15);
}

void VMCPacketListener::ProcessTextPacket(const char* data, size_t size, const IpEndpointName& sender) {
    char text[kTextBufferSize];
    // One byte is kept for the terminator that strstr, strchr and ReadDecimal rely on. Text beyond
    // 4097 bytes is cut off, and its keys count as absent.
    size_t length = size < kTextBufferSize - 1 ? size : kTextBufferSize - 1;
    memcpy(text, data, length);
    text[length] = '\0';
    // Ends at the first zero byte, which may lie inside the packet, so that FindValue searches the
    // same text as strstr.
    const char* end = text + strlen(text);
    FaceReading r;
    bool accepted = false;
    if (kind == FACE_KIND_VTUBE_STUDIO) {
        if (strstr(text, "\"FaceFound\":true")) {
            accepted = true;
            const char* shapes = strstr(text, "\"BlendShapes\":[");
            if (shapes) {
                // 15 is the length of the search string, so the region starts just after the
                // bracket. Without a closing bracket, as in cut-off text, it runs to the end.
                const char* begin = shapes + 15;
                const char* close = strchr(begin, ']');
                const char* last = close ? close : end;
                double v;
                if (FindEither(begin, last, "{\"k\":\"EyeBlinkLeft\",\"v\":", "{\"k\":\"eyeBlinkLeft\",\"v\":", &v)) {
                    r.hasLeft = true;
                    r.leftBlink = static_cast<float>(v);
                }
                if (FindEither(begin, last, "{\"k\":\"EyeBlinkRight\",\"v\":", "{\"k\":\"eyeBlinkRight\",\"v\":", &v)) {
                    r.hasRight = true;
                    r.rightBlink = static_cast<float>(v);
                }
                double close2, jaw;
                // Once MouthClose is found, mouthFunnel is not consulted, even if JawOpen is
                // absent; the mouth then keeps its old value.
                if (FindValue(begin, last, "{\"k\":\"MouthClose\",\"v\":", &close2)) {
                    if (FindValue(begin, last, "{\"k\":\"JawOpen\",\"v\":", &jaw)) {
                        r.hasMouth = true;
                        r.mouth = MouthFromJawAndClose(jaw, close2);
                    }
                } else if (FindValue(begin, last, "{\"k\":\"mouthFunnel\",\"v\":", &v)) {
                    r.hasMouth = true;
                    r.mouth = static_cast<float>(v * 10);
                }
                r.hasEyebrow = true;
                if (FindValue(begin, last, "{\"k\":\"BrowInnerUp\",\"v\":", &v)) {
                    r.eyebrow = static_cast<float>(v);
                } else {
                    double left = ValueOr(begin, last, "{\"k\":\"browInnerUp_L\",\"v\":",
                                          "{\"k\":\"browInnerUpLeft\",\"v\":", -1);
                    double right = ValueOr(begin, last, "{\"k\":\"browInnerUp_R\",\"v\":",
                                           "{\"k\":\"browInnerUpRight\",\"v\":", -1);
                    double both = ValueOr(begin, last, "{\"k\":\"browInnerUp\",\"v\":", nullptr, -1);
                    // Missing shapes read as -1 and lose to a real one in fmax. If all are
                    // missing, -1 remains and ApplyFacialValues ignores it.
                    r.eyebrow = static_cast<float>(std::fmax(both, std::fmax(left, right)));
                }
            }
            const char* rotation = strstr(text, "\"Rotation\":{");
            if (rotation) {
                const char* begin = rotation + 12;
                const char* close = strchr(begin, '}');
                const char* last = close ? close : end;
                double x, y, z;
                r.hasHead = true;
                // x, y and z are used only if all three were read; the chain stops at the first
                // failure and leaves the rest unset.
                r.headValid = FindValue(begin, last, "\"x\":", &x) && FindValue(begin, last, "\"y\":", &y) &&
                              FindValue(begin, last, "\"z\":", &z);
                if (r.headValid) {
                    r.yaw = -x;
                    r.pitch = -y;
                    r.roll = z;
                }
            }
        }
    } else {
        bool facemotion = kind == FACE_KIND_FACEMOTION3D;
        // The keys include the separator, so the '-' of one dialect isn't read as a minus sign:
        // "eyeBlink_L-35" gives 35, stored as 0.35.
        const char* gate = facemotion ? "trackingStatus&" : "trackingStatus-";
        double status;
        // A packet without a tracking status is accepted; one that has it must say exactly 1.
        accepted = !strstr(text, gate) || (FindValue(text, end, gate, &status) && status == 1);
        if (accepted) {
            double v, close2, jaw;
            const char* leftKey = facemotion ? "eyeBlinkLeft&" : "eyeBlink_L-";
            const char* rightKey = facemotion ? "eyeBlinkRight&" : "eyeBlink_R-";
            if (FindValue(text, end, leftKey, &v)) {
                r.hasLeft = true;
                r.leftBlink = static_cast<float>(v / 100);
            }
            if (FindValue(text, end, rightKey, &v)) {
                r.hasRight = true;
                r.rightBlink = static_cast<float>(v / 100);
            }
            if (FindValue(text, end, facemotion ? "mouthClose&" : "mouthClose-", &close2)) {
                if (FindValue(text, end, facemotion ? "jawOpen&" : "jawOpen-", &jaw)) {
                    r.hasMouth = true;
                    // Percentages are scaled down before the call because the 0.2 jaw step applies
                    // to the 0 to 1 scale.
                    r.mouth = MouthFromJawAndClose(jaw / 100, close2 / 100);
                }
            } else if (FindValue(text, end, facemotion ? "mouthFunnel&" : "mouthFunnel-", &v)) {
                r.hasMouth = true;
                r.mouth = static_cast<float>(v / 100 * 10);
            }
            double brows;
            if (facemotion) {
                // -100 stands for "missing" and becomes -1 after the division by 100 below, which
                // ApplyFacialValues skips.
                double both = ValueOr(text, end, "browInnerUp&", nullptr, -100);
                double left = ValueOr(text, end, "FM_browUpLeft&", "browInnerUpLeft&", -100);
                double right = ValueOr(text, end, "FM_browUpRight&", "browInnerUpRight&", -100);
                brows = std::fmax(both, std::fmax(left, right));
            } else {
                double both = ValueOr(text, end, "browInnerUp-", nullptr, -100);
                double left = ValueOr(text, end, "browInnerUp_L-", nullptr, -100);
                double right = ValueOr(text, end, "browInnerUp_R-", nullptr, -100);
                brows = std::fmax(both, std::fmax(left, right));
            }
            r.hasEyebrow = true;
            r.eyebrow = static_cast<float>(brows / 100);
            const char* head = strstr(text, "=head#");
            if (head) {
                r.hasHead = true;
                double a, b, c;
                // Reads the first three comma-separated numbers as pitch, yaw and roll, with the
                // first two negated: "=head#10,-20,5" gives pitch -10, yaw 20, roll 5. A missing
                // comma or number makes the pose invalid.
                const char* p = head + 6;
                r.headValid = ReadDecimal(p, &a);
                if (r.headValid) {
                    p = strchr(p, ',');
                    r.headValid = p && ReadDecimal(p + 1, &b);
                }
                if (r.headValid) {
                    p = strchr(p + 1, ',');
                    r.headValid = p && ReadDecimal(p + 1, &c);
                }
                if (r.headValid) {
                    r.yaw = -b;
                    r.pitch = -a;
                    r.roll = c;
                }
            }
        }
    }
    if (!accepted) {
        ResetSmoothingIfActive();
        return;
    }
    uint64_t previous = Accept(sender);
    ApplyFacialValues(this, r);
    if (!PrepareHeadPose()) return;
    // An accepted packet without a head still updates the facial values, but the next pose must
    // not be smoothed against an old position.
    if (!r.hasHead) {
        ResetSmoothing();
        return;
    }
    FeedHeadPose(this, r.headValid, r.yaw, r.pitch, r.roll, previous, 60);
}

void VMCPacketListener::ProcessLiveLink(const unsigned char* data, size_t size, const IpEndpointName& sender) {
    // The name length comes from the packet itself: compare in 64 bits so a
    // lying length can neither wrap the sum nor lead a read past the end.
    uint64_t nameLength = size >= 45 ? LoadU32BE(data + 41) : 0;
    // A first byte of 5 marks a layout with 5 more bytes, which shift the values behind the name.
    uint64_t d = data[0] == 5 ? 5 : 0;
    // The exact length is what makes the later reads stay inside: 306 bytes hold 61 floats from
    // offset 62 on. A 10-byte name with a first byte of 5 needs 321. Packets under 45 bytes have
    // nameLength 0 and fail here.
    if (static_cast<uint64_t>(size) != 306 + nameLength + d) {
        ResetSmoothingIfActive();
        return;
    }
    size_t n = static_cast<size_t>(nameLength);
    auto f = [&](size_t k) { return static_cast<double>(LoadFloatBE(data + 62 + d + n + 4 * k)); };
    FaceReading r;
    r.hasLeft = r.hasRight = true;
    r.leftBlink = static_cast<float>(f(0));
    r.rightBlink = static_cast<float>(f(7));
    r.hasMouth = true;
    r.mouth = MouthFromJawAndClose(f(17), f(18));
    r.hasEyebrow = true;
    r.eyebrowAlways = true;
    r.eyebrow = static_cast<float>(f(43));
    // The angles are sent as fractions of 90 degrees, so 0.1 becomes 9.
    double yaw = f(52) * 90, pitch = f(53) * 90, roll = f(54) * 90;
    uint32_t rate = LoadU32BE(data + (d ? 62 : 53) + n);
    // The previous tick is not needed, since the packet states its own rate.
    Accept(sender);
    ApplyFacialValues(this, r);
    if (!PrepareHeadPose()) return;
    bool valid = !(yaw == 0 && pitch == 0 && roll == 0) && AllFinite(yaw, pitch, roll);
    // Repeats the pose to reach about 60 a second: a rate of 30 gives 2 calls, 24 gives 2.5
    // rounded to 3. Zero or 60 and above gives one call; excluding zero also avoids the division
    // by it.
    int count = rate >= 1 && rate <= 59 ? static_cast<int>(std::lround(60.0 / rate)) : 1;
    for (int i = 0; i < count; ++i)
        g_FaceHeadPoseSink(valid, yaw, pitch, roll, 15.0, 5.625, 0, 0, g_GazeTraceShown != 0);
}

void VMCPacketListener::ProcessMessage(const osc::ReceivedMessage& message, const IpEndpointName& sender) {
    try {
        const char* address = message.AddressPattern();
        const char* tags = message.TypeTags();
        if (!address || !tags) return;
        bool blend = strcmp(address, "/VMC/Ext/Blend/Val") == 0;
        bool tra = !blend && strcmp(address, "/VMC/Ext/Tra/Pos") == 0;
        bool bone = !blend && !tra && strcmp(address, "/VMC/Ext/Bone/Pos") == 0;
        if (blend) {
            // Checking the tags first ensures that both arguments exist with the types read below.
            if (strcmp(tags, "sf") != 0) return;
            osc::ReceivedMessage::const_iterator arg = message.ArgumentsBegin();
            const char* name = (arg++)->AsString();
            float value = arg->AsFloat();
            if (strcmp(name, "Blink") == 0) blink = value;
            else if (strcmp(name, "Blink_L") == 0 || strcmp(name, "blinkLeft") == 0) leftBlink = value;
            else if (strcmp(name, "Blink_R") == 0 || strcmp(name, "blinkRight") == 0) rightBlink = value;
            else if (g_InputMethod & 0xC00) {
                if (strcmp(name, "A") == 0 || strcmp(name, "aa") == 0) {
                    mouthA = value;
                    // The mouth value follows the larger of the two shapes, each sent in its own
                    // message. With O at 0.2, an A of 0.6 is stored; when A drops to 0.1 nothing
                    // is written until the next O message stores 0.2.
                    if (value >= mouthO) g_MouthValue = value;
                } else if (strcmp(name, "O") == 0 || strcmp(name, "oh") == 0) {
                    mouthO = value;
                    if (value >= mouthA) g_MouthValue = value;
                }
                return;
            } else {
                return;
            }
            if (g_TrackerKind & 0xA00) UpdateBlinkState();
            return;
        }
        if (!tra && !bone) return;
        if (strcmp(tags, "sfffffff") != 0) return;
        osc::ReceivedMessage::const_iterator arg = message.ArgumentsBegin();
        if (strcmp((arg++)->AsString(), "Head") != 0) return;
        double values[7];
        // Three position values come first and go unused; the other four are the rotation
        // quaternion x, y, z, w.
        for (double& v : values) v = (arg++)->AsFloat();
        uint64_t now = GetTickCount64();
        if (tra) {
            lastTraPosTick = now;
            kind &= ~1;
            if (IsActiveTracker()) g_TrackerKind = g_TrackerKind & ~1;
        } else {
            // A sender of both keeps the full ranges of Tra/Pos.
            if (lastTraPosTick && now - lastTraPosTick < 1000) return;
            kind |= 1;
            if (IsActiveTracker()) g_TrackerKind = g_TrackerKind | 1;
        }
        uint64_t previous = Accept(sender);
        if (!PrepareHeadPose()) return;
        double x = values[3], y = values[4], z = values[5], w = values[6];
        // Only y and w set, at 0.2588 and 0.9659, give asin(0.5), a yaw of 30 degrees. If the
        // argument leaves -1..1, asin returns NaN and the AllFinite test below marks the pose
        // invalid.
        double yaw = std::asin(2 * (w * y - z * x)) * kRadToDeg;
        double pitch = -std::atan2(2 * (w * x + y * z), w * w - x * x - y * y + z * z) * kRadToDeg;
        double roll = std::atan2(2 * (w * z + x * y), w * w + x * x - y * y - z * z) * kRadToDeg;
        // A Bone/Pos pose is valid whatever the eyes do; a Tra/Pos pose needs both eyes found or a
        // held eye-close action.
        bool valid = (kind & 1) ? true : BothEyesOrHeld();
        if (!AllFinite(yaw, pitch, roll)) valid = false;
        FeedHeadPose(this, valid, yaw, pitch, roll, previous, 60);
    } catch (...) {
        // Missing, excess or wrongly typed arguments: the message is ignored.
    }
}
