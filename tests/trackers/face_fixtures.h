// Packet fixtures of every face-app dialect, built byte by byte as the apps
// send them, and a head-pose sink that records what reaches the pointer engine.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace face_fixtures {

using Bytes = std::vector<unsigned char>;

inline void PutU32BE(Bytes& b, uint32_t v) {
    b.push_back(static_cast<unsigned char>(v >> 24));
    b.push_back(static_cast<unsigned char>(v >> 16));
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}
inline void PutFloatBE(Bytes& b, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    PutU32BE(b, v);
}
inline void PutOscString(Bytes& b, const std::string& s) {
    for (char c : s) b.push_back(static_cast<unsigned char>(c));
    size_t pad = 4 - (s.size() % 4);
    for (size_t i = 0; i < pad; ++i) b.push_back(0);
}

// One OSC message whose arguments are strings and floats, in tag order.
inline Bytes OscMessage(const std::string& address, const std::vector<std::string>& strings,
                        const std::vector<float>& floats) {
    Bytes b;
    PutOscString(b, address);
    std::string tags = ",";
    tags.append(strings.size(), 's');
    tags.append(floats.size(), 'f');
    PutOscString(b, tags);
    for (const auto& s : strings) PutOscString(b, s);
    for (float f : floats) PutFloatBE(b, f);
    return b;
}

inline Bytes OscBundle(const std::vector<Bytes>& elements) {
    Bytes b = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (const auto& e : elements) {
        PutU32BE(b, static_cast<uint32_t>(e.size()));
        for (unsigned char c : e) b.push_back(c);
    }
    return b;
}

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// A VMC head message turned by yaw about the vertical axis, then pitch about
// the horizontal one (small angles: the reader gives them back).
inline Bytes VmcHead(bool bone, double yawDeg, double pitchDeg) {
    double hy = yawDeg * kDegToRad / 2, hx = -pitchDeg * kDegToRad / 2;
    // q = qy * qx
    double w = std::cos(hy) * std::cos(hx), x = std::cos(hy) * std::sin(hx), y = std::sin(hy) * std::cos(hx),
           z = -std::sin(hy) * std::sin(hx);
    return OscMessage(bone ? "/VMC/Ext/Bone/Pos" : "/VMC/Ext/Tra/Pos", {"Head"},
                      {0.f, 1.5f, 0.f, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                       static_cast<float>(w)});
}

inline Bytes VmcBlend(const std::string& name, float value) {
    return OscMessage("/VMC/Ext/Blend/Val", {name}, {value});
}

inline void PutFloatLE(Bytes& b, size_t offset, float f) { memcpy(b.data() + offset, &f, 4); }

struct OpenSeeFaceFrame {
    size_t size = 1785;
    float rightOpen = 1, leftOpen = 1;
    float e0 = 170, e1 = 5, e2 = 88;   // yaw 5, pitch 10, roll 2
    float brows[4] = {-1, -1, -1, -1};
    float mouth = -1;
};
inline Bytes OpenSeeFace(const OpenSeeFaceFrame& f) {
    Bytes b(f.size, 0);
    if (f.size >= 61) {
        PutFloatLE(b, 20, f.rightOpen);
        PutFloatLE(b, 24, f.leftOpen);
        PutFloatLE(b, 49, f.e0);
        PutFloatLE(b, 53, f.e1);
        PutFloatLE(b, 57, f.e2);
    }
    if (f.size >= 1785) {
        const size_t offsets[] = {1741, 1745, 1753, 1757};
        for (int i = 0; i < 4; ++i) PutFloatLE(b, offsets[i], f.brows[i]);
        PutFloatLE(b, 1777, f.mouth);
    }
    return b;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Live Link Face: version byte, a name of nameLength bytes announced at 41,
// the frame rate, the 61 values (k 52..54 head in units of 90 degrees).
struct LiveLinkFrame {
    uint8_t version = 6;
    uint32_t nameLength = 8;
    uint32_t rate = 60;
    float values[61] = {};
    int sizeAdjust = 0;                 // bytes added to (or cut from) the packet
    bool lieAboutLength = false;        // the length field says 0xFFFFFFF0
};
inline Bytes LiveLink(const LiveLinkFrame& f) {
    size_t d = f.version == 5 ? 5 : 0;
    Bytes b(306 + f.nameLength + d, 0);
    b[0] = f.version;
    uint32_t announced = f.lieAboutLength ? 0xFFFFFFF0u : f.nameLength;
    b[41] = static_cast<unsigned char>(announced >> 24);
    b[42] = static_cast<unsigned char>(announced >> 16);
    b[43] = static_cast<unsigned char>(announced >> 8);
    b[44] = static_cast<unsigned char>(announced);
    size_t rateAt = (d ? 62 : 53) + f.nameLength;
    b[rateAt] = static_cast<unsigned char>(f.rate >> 24);
    b[rateAt + 1] = static_cast<unsigned char>(f.rate >> 16);
    b[rateAt + 2] = static_cast<unsigned char>(f.rate >> 8);
    b[rateAt + 3] = static_cast<unsigned char>(f.rate);
    for (size_t k = 0; k < 61; ++k) {
        uint32_t v;
        memcpy(&v, &f.values[k], 4);
        size_t at = 62 + d + f.nameLength + 4 * k;
        b[at] = static_cast<unsigned char>(v >> 24);
        b[at + 1] = static_cast<unsigned char>(v >> 16);
        b[at + 2] = static_cast<unsigned char>(v >> 8);
        b[at + 3] = static_cast<unsigned char>(v);
    }
    if (f.sizeAdjust > 0) b.insert(b.end(), static_cast<size_t>(f.sizeAdjust), 0);
    if (f.sizeAdjust < 0) b.resize(b.size() - static_cast<size_t>(-f.sizeAdjust));
    return b;
}

inline std::string VTubeStudio(bool faceFound, const std::string& shapes, const std::string& rotation) {
    std::string s = "{\"Timestamp\":1,\"Hotkey\":-1,\"FaceFound\":";
    s += faceFound ? "true" : "false";
    if (!rotation.empty()) s += ",\"Rotation\":{" + rotation + "}";
    s += ",\"Position\":{\"x\":0.1,\"y\":0.2,\"z\":0.3},\"EyeLeft\":{\"x\":1,\"y\":2,\"z\":3}";
    s += ",\"BlendShapes\":[" + shapes + "]}";
    return s;
}
inline std::string Shape(const std::string& key, const std::string& value) {
    return "{\"k\":\"" + key + "\",\"v\":" + value + "}";
}

// What reached the pointer engine.
struct PoseCall {
    bool valid;
    double yaw, pitch, roll, rangeX, rangeY;
};
inline std::vector<PoseCall>& RecordedPoses() {
    static std::vector<PoseCall> calls;
    return calls;
}
inline void RecordPose(bool valid, double yaw, double pitch, double roll, double rangeX, double rangeY, double,
                       double, bool) {
    RecordedPoses().push_back({valid, yaw, pitch, roll, rangeX, rangeY});
}

}  // namespace face_fixtures
