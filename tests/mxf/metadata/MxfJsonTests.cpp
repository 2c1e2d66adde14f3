// JSON strings and the camera JSON converters, checked against jq as an independent parser.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/common/MxfInternal.h"

#include "mxf/support/MxfTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#define JSMN_STATIC
#include <jsmn.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using mavrel::test::RunShell;
using mavrel::test::ScopedTempDir;
using mavrel::test::WriteFile;
using mxftest::LogCapture;

// Runs `command -v` through the shell and counts a present RunShell result as the tool being
// found. Tests that need jq or base64 call this and skip rather than fail, and they do so only
// after their library checks have already run.
bool HaveTool(const char* tool)
{
    return RunShell(std::string("command -v ") + tool).has_value();
}

// jq reads the text as JSON; the hex bytes of `filter`'s raw output, or nullopt when jq refuses it.
std::optional<std::string> JqHex(const std::string& json, const std::string& filter)
{
    ScopedTempDir folder;
    WriteFile(folder / "text.json", json);
    // `-j` prints the filter's raw result with no trailing newline. `od -An -tx1` prints one
    // lowercase hex pair per byte with no offsets, and `tr` removes the spaces and line breaks.
    // The result can be compared directly with Hex(), even when the decoded string holds control
    // characters.
    return RunShell("jq -e -j '" + filter + "' " + folder.path() + "/text.json | od -An -tx1 | tr -d ' \\n'");
}

bool JqAccepts(const std::string& json)
{
    ScopedTempDir folder;
    WriteFile(folder / "text.json", json);
    // `-e .` makes jq parse and echo the whole document. The output is discarded, so only the
    // shell status matters. Every text checked here is an object, never false or null, so `-e`
    // cannot fail on an accepted text.
    return RunShell("jq -e . " + folder.path() + "/text.json > /dev/null").has_value();
}

// Produces the same format as the od pipeline above: two lowercase digits per byte, high nibble
// first. For example, byte 0xC3 becomes "c3".
std::string Hex(const std::string& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Iterating as unsigned char keeps bytes of 0x80 and above from shifting as negative values
    // and indexing outside kDigits.
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

void SetBigEndianFloat(float& field, float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16),
                              static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
    std::memcpy(&field, bytes, 4);
}

// Gives a converter a zeroed 8192-byte buffer and returns exactly the reported number of bytes. A
// negative status is recorded as a test failure and yields an empty string. A return of 0 also
// yields an empty string, even when the converter has written braces (see the empty lens record
// below).
template <typename Record>
std::string ToJson(int64_t (*convert)(const Record*, char*, size_t), const Record& record, size_t size = 8192)
{
    std::vector<char> buffer(size);
    const int64_t length = convert(&record, buffer.data(), buffer.size());
    EXPECT_GE(length, 0);
    return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
}

// Compares every byte of the records, including bytes after a string terminator. A from_json that
// leaves stray bytes in a char array therefore fails, even when the visible fields match. Both
// records start from `{}`.
template <typename Record>
bool SameBytes(const Record& a, const Record& b)
{
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// A sample of every schema, with every optional member present.
struct Samples
{
    arrimxf_camera_device_info_t device{};
    arrimxf_lens_device_t lens{};
    arrimxf_lens_converter_t converter{};
    arrimxf_slate_info_t slate{};
    arrimxf_recording_medium_t medium{};
    arrimxf_look_video_parameters_t look{};

    // Strings are chosen to force escapes: a quote, slash and backslash in the director, a tab and
    // newline in the location, and a two-byte UTF-8 sequence in the scene. limits_zoom's max of
    // 4000000000 lies above the signed 32-bit range.
    Samples()
    {
        std::strcpy(device.camera_model, "Lark 35");
        device.camera_serial_number = 60123;
        std::strcpy(device.camera_software_package_name, "SUP 1.2.3");

        std::strcpy(lens.lens_model, "Signature Prime 47");
        std::strcpy(lens.lens_serial_number, "0042");
        std::strcpy(lens.scale_raw_encoder_source, "LDS-2");
        lens.lens_squeeze_factor = {2, 1};
        lens.limits_focus_metric = {350, -1};
        lens.limits_focus_imperial = {14, 2000000};
        lens.limits_iris = {1800, 22000};
        lens.limits_zoom = {47000, 4000000000u};
        lens.scale_raw_encoder_limits_focus = {1, 2};
        lens.scale_raw_encoder_limits_iris = {3, 4};
        lens.scale_raw_encoder_limits_focal_length = {5, 6};
        lens.motor_raw_encoder_limits_focus = {-7, 8};
        lens.motor_raw_encoder_limits_iris = {9, 10};
        lens.motor_raw_encoder_limits_focal_length = {11, 12};
        lens.circle_of_confusion = 0.025f;
        // Sets every presence byte, so each optional lens member is written and must read back.
        // SameBytes then also checks that from_json sets the same presence bytes.
        for (uint8_t* present :
             {&lens.lens_model_present, &lens.lens_serial_number_present, &lens.lens_squeeze_factor_present,
              &lens.limits_focus_metric_present, &lens.limits_focus_imperial_present, &lens.limits_iris_present,
              &lens.limits_zoom_present, &lens.scale_raw_encoder_source_present,
              &lens.scale_raw_encoder_limits_focus_present, &lens.scale_raw_encoder_limits_iris_present,
              &lens.scale_raw_encoder_limits_focal_length_present, &lens.motor_raw_encoder_limits_focus_present,
              &lens.motor_raw_encoder_limits_iris_present, &lens.motor_raw_encoder_limits_focal_length_present,
              &lens.circle_of_confusion_present})
            *present = 1;

        // The converter's numeric fields are in thousandths: light_loss_factor 1250 is written as
        // 1.250000, and focal_length_multiplier 1400 as 1.400000.
        std::strcpy(converter.converter_model, "Extender 1.4x");
        std::strcpy(converter.converter_serial_number, "X-1");
        converter.focal_length_multiplier = 1400;
        converter.light_loss_factor = 1250;
        converter.physical_length = 31;

        std::strcpy(slate.camera_index, "A");
        std::strcpy(slate.cinematographer, "D.O.P.");
        slate.circle_take = 1;
        std::strcpy(slate.clip_name, "A001C003_240101_R1AB");
        slate.clip_number = 3;
        std::strcpy(slate.director, "Someone \"quoted\" / with \\ slashes");
        std::strcpy(slate.episode, "101");
        std::strcpy(slate.location, "Stage 4\tnorth\n");
        std::strcpy(slate.production, "Prod");
        std::strcpy(slate.production_company, "Company");
        std::strcpy(slate.reel_name, "A001");
        slate.reel_number = 1;
        std::strcpy(slate.scene, "12\xC3\xA9");
        std::strcpy(slate.season, "1");
        slate.shooting_day = 17;
        std::strcpy(slate.take, "4");
        std::strcpy(slate.user_info[0], "first note");
        std::strcpy(slate.user_info[1], "second \"note\"");

        std::strcpy(medium.medium_type, "Codex Compact Drive");
        std::strcpy(medium.medium_manufacturer, "X2X Ltd.");
        std::strcpy(medium.medium_model_name, "1TB");
        std::strcpy(medium.medium_serial_number, "CD-1");
        medium.medium_capacity = 1024;
        std::strcpy(medium.medium_firmware_version, "2.0");

        // values[i] belongs to fields[i], 19 entries each. The loop runs over fields, so both
        // arrays must keep the same length and order.
        const float values[] = {0.5f, 1.25f, 0.45f, 1.0f,  1,     2,     3, 4,     5,      6,
                                1.5f, 1.5f,  1.5f,  0.45f, 0.45f, 0.45f, 0, 0.25f, -0.125f};
        float* fields[] = {&look.knee,
                           &look.black_gamma,
                           &look.gamma,
                           &look.saturation,
                           &look.saturation_by_hue[0],
                           &look.saturation_by_hue[1],
                           &look.saturation_by_hue[2],
                           &look.saturation_by_hue[3],
                           &look.saturation_by_hue[4],
                           &look.saturation_by_hue[5],
                           &look.video_slope[0],
                           &look.video_slope[1],
                           &look.video_slope[2],
                           &look.video_gamma[0],
                           &look.video_gamma[1],
                           &look.video_gamma[2],
                           &look.video_pedestal[0],
                           &look.video_pedestal[1],
                           &look.video_pedestal[2]};
        for (size_t i = 0; i < std::size(fields); ++i)
            SetBigEndianFloat(*fields[i], values[i]);
    }
};

// Every text that the converters write for the samples.
std::vector<std::string> AllTexts(const Samples& s)
{
    // The order is relied on elsewhere: index 6 is the LUT design text and index 7 the frame line
    // text, both read by position in EverySchemaRoundTripsAndJqAcceptsIt.
    std::vector<std::string> texts = {
        ToJson(arrimxf_metadata_convert_dev_info_to_json, s.device),
        ToJson(arrimxf_metadata_convert_lensdata_to_json, s.lens),
        ToJson(arrimxf_metadata_convert_lensconverter_to_json, s.converter),
        ToJson(arrimxf_metadata_convert_rec_slate_to_json, s.slate),
        ToJson(arrimxf_metadata_convert_rec_medium_to_json, s.medium),
        ToJson(arrimxf_metadata_convert_look_video_param_to_json, s.look),
    };
    const uint8_t design[] = {0x00, 0xFF, 0x10, 0x3F, 0xFC, 0xFB, 0xEF, 0x7E};
    arrimxf_lut_design_data_t lut{};
    std::strcpy(lut.design_key, "com.arri.lut-design");
    lut.design_key_length = static_cast<uint32_t>(std::strlen(lut.design_key));
    // The converter only reads design_value here, so pointing it at the const local array is
    // enough. Nothing is freed for this record.
    lut.design_value = const_cast<uint8_t*>(design);
    lut.design_value_length = sizeof(design);
    std::strcpy(lut.file_name, "look.aml");
    // Equals strlen("look.aml"), the same as the lengths computed from strlen for the key and id.
    lut.file_name_length = 8;
    std::strcpy(lut.id, "arrimxf_llk_3d_lut_rec709");
    lut.id_length = static_cast<uint32_t>(std::strlen(lut.id));
    lut.drt_type = 2;
    lut.cdl_applied = 1;
    lut.cdl_applied_present = 1;
    texts.push_back(ToJson(arrimxf_metadata_convert_lut_design_data_to_json, lut));
    // The second rectangle has a name containing quotes and a negative left edge. Its name must
    // come back unescaped and its edge signed.
    arrimxf_frameline_rect_t rects[2] = {{1, "16:9", 10, 20, 3840, 2160}, {2, "aux \"1\"", -1, 0, 100, 50}};
    char buffer[2048];
    const int64_t length = arrimxf_metadata_convert_frameline_to_json("lines.xml", rects, 2, buffer, sizeof(buffer));
    EXPECT_GT(length, 0);
    // A negative status is clamped to 0 so that the size_t conversion cannot become a huge length.
    texts.emplace_back(buffer, static_cast<size_t>(length > 0 ? length : 0));
    return texts;
}

TEST(MxfJson, EscapedStringsRoundTripAndParseInJq)
{
    std::string text = "quote \" backslash \\ slash / ";
    for (int c = 1; c < 0x20; ++c)
        text += static_cast<char>(c);
    text += " \xC3\xA9 \xFF end";
    char escaped[512];
    const int64_t length = arrimxf_str_to_json(escaped, text.c_str(), sizeof(escaped));
    ASSERT_GT(length, 0);
    EXPECT_NE(std::string(escaped).find("\\u0001"), std::string::npos);
    EXPECT_NE(std::string(escaped).find("\\u00ff"), std::string::npos); // not UTF-8: as its Latin-1 character

    // The invalid byte comes back as U+00FF; everything else exactly.
    std::string expected = text;
    // Builds the expected decoding: C3 BF is the UTF-8 form of U+00FF, so one input byte becomes
    // two output bytes. Every other byte, including the valid two-byte sequence, is expected
    // unchanged.
    expected.replace(expected.find('\xFF'), 1, "\xC3\xBF");
    char decoded[512];
    const int64_t decodedLength = arrimxf_json_to_str(decoded, escaped, sizeof(decoded));
    ASSERT_GT(decodedLength, 0);
    EXPECT_EQ(std::string(decoded, static_cast<size_t>(decodedLength)), expected);

    if (!HaveTool("jq"))
        GTEST_SKIP() << "jq is not installed";
    // The escaped text is placed inside an object so that jq must accept it as a JSON string and
    // decode it independently. Its bytes are then compared with our own decoding.
    const auto hex = JqHex("{\"value\" : \"" + std::string(escaped) + "\"}", ".value");
    ASSERT_TRUE(hex.has_value()) << escaped;
    EXPECT_EQ(*hex, Hex(expected));
}

TEST(MxfJson, StringEscapesNeverSplitAndAlwaysTerminate)
{
    char out[8];
    std::memset(out, 'x', sizeof(out));
    // The `\n` escape is written whole or not at all. The output stops at "abcdef" with a
    // terminator rather than a lone backslash.
    EXPECT_EQ(arrimxf_str_to_json(out, "abcdef\n", sizeof(out)), -12); // "abcdef\n" needs 8 + 1
    EXPECT_STREQ(out, "abcdef");
    // Six characters plus the terminator fill exactly 7 bytes, so this fits and returns the
    // character count.
    EXPECT_EQ(arrimxf_str_to_json(out, "abcdef", 7), 6);
    EXPECT_EQ(arrimxf_str_to_json(out, "\x01", 6), -12);
    EXPECT_STREQ(out, "");

    struct Case
    {
        const char* json;
        int64_t status;
        const char* text;
    };
    const Case cases[] = {
        {"line\\nfeed", 9, "line\nfeed"},
        {"tab\\there", 8, "tab\there"},
        {"e\\u00e9", 3, "e\xC3\xA9"},
        {"\\ud83d\\ude00", 4, "\xF0\x9F\x98\x80"},
        {"\\/\\\"\\\\\\b\\f\\r", 6, "/\"\\\b\f\r"},
        {"old\\\x01writer", 10, "old\x01writer"}, // backslash before a raw control character
        {"lone \\ud83d", -9, nullptr},
        {"low \\ude00", -9, nullptr},
        {"bad \\x", -9, nullptr},
        {"short \\u00", -9, nullptr},
        {"nul \\u0000", -9, nullptr},
        {"trailing \\", -9, nullptr},
    };
    for (const Case& c : cases) {
        char decoded[64];
        EXPECT_EQ(arrimxf_json_to_str(decoded, c.json, sizeof(decoded)), c.status) << c.json;
        if (c.text != nullptr) {
            EXPECT_STREQ(decoded, c.text) << c.json;
        }
    }
    char small[4];
    // Four bytes hold only three characters plus the terminator. The call fails, but the three
    // bytes that fit stay terminated.
    EXPECT_EQ(arrimxf_json_to_str(small, "abcd", sizeof(small)), -12);
    EXPECT_STREQ(small, "abc");
}

TEST(MxfJson, EverySchemaRoundTripsAndJqAcceptsIt)
{
    const Samples s;
    {
        arrimxf_camera_device_info_t back{};
        const std::string json = ToJson(arrimxf_metadata_convert_dev_info_to_json, s.device);
        ASSERT_EQ(arrimxf_metadata_convert_dev_info_from_json(&back, json.data(), json.size()), 0);
        EXPECT_TRUE(SameBytes(back, s.device)) << json;
        // Pins the exact layout: tab indentation, " : " between key and value, a newline after the
        // closing brace, and the serial number written as a quoted string.
        EXPECT_EQ(json, "{\n\t\"cameraModel\" : \"Lark 35\",\n\t\"cameraSerialNumber\" : \"60123\",\n\t"
                        "\"cameraSoftwarePackageName\" : \"SUP 1.2.3\"\n}\n");
    }
    {
        arrimxf_lens_device_t back{};
        const std::string json = ToJson(arrimxf_metadata_convert_lensdata_to_json, s.lens);
        ASSERT_EQ(arrimxf_metadata_convert_lensdata_from_json(&back, json.data(), json.size()), 0);
        EXPECT_TRUE(SameBytes(back, s.lens)) << json;
        // A range member is written as a nested object whose opening brace is followed by a space
        // before the newline.
        EXPECT_NE(json.find("\n\t\"lensLimitsIris\" : { \n\t\t\"min\" : 1800,\n\t\t\"max\" : 22000\n\t}"),
                  std::string::npos);
    }
    {
        arrimxf_lens_converter_t back{};
        const std::string json = ToJson(arrimxf_metadata_convert_lensconverter_to_json, s.converter);
        ASSERT_EQ(arrimxf_metadata_convert_lensconverter_from_json(&back, json.data(), json.size()), 0);
        EXPECT_TRUE(SameBytes(back, s.converter)) << json;
        EXPECT_NE(json.find("\"converterLightLossFactor\" : 1.250000"), std::string::npos);
    }
    {
        arrimxf_slate_info_t back{};
        const std::string json = ToJson(arrimxf_metadata_convert_rec_slate_to_json, s.slate);
        ASSERT_EQ(arrimxf_metadata_convert_rec_slate_from_json(&back, json.data(), json.size()), 0);
        EXPECT_TRUE(SameBytes(back, s.slate)) << json;
    }
    {
        arrimxf_recording_medium_t back{};
        const std::string json = ToJson(arrimxf_metadata_convert_rec_medium_to_json, s.medium);
        ASSERT_EQ(arrimxf_metadata_convert_rec_medium_from_json(&back, json.data(), json.size()), 0);
        EXPECT_TRUE(SameBytes(back, s.medium)) << json;
    }
    {
        arrimxf_look_video_parameters_t back{};
        const std::string json = ToJson(arrimxf_metadata_convert_look_video_param_to_json, s.look);
        ASSERT_EQ(arrimxf_metadata_convert_look_video_param_from_json(&back, json.data(), json.size()), 0);
        EXPECT_TRUE(SameBytes(back, s.look)) << json;
    }
    {
        const std::vector<std::string> texts = AllTexts(s);
        arrimxf_lut_design_data_t lut{};
        const std::string& json = texts[6];
        // The LUT and frame line readers are checked by field rather than by SameBytes, because
        // the design value is a newly allocated buffer, not the pointer that was written.
        ASSERT_EQ(arrimxf_metadata_convert_lut_design_data_from_json(&lut, json.data(), json.size()), 0);
        EXPECT_STREQ(lut.design_key, "com.arri.lut-design");
        EXPECT_EQ(lut.design_key_length, 19u);
        const uint8_t design[] = {0x00, 0xFF, 0x10, 0x3F, 0xFC, 0xFB, 0xEF, 0x7E};
        ASSERT_EQ(lut.design_value_length, sizeof(design));
        EXPECT_EQ(std::memcmp(lut.design_value, design, sizeof(design)), 0);
        EXPECT_STREQ(lut.file_name, "look.aml");
        EXPECT_STREQ(lut.id, "arrimxf_llk_3d_lut_rec709");
        EXPECT_EQ(lut.drt_type, 2u);
        EXPECT_EQ(lut.cdl_applied, 1);
        EXPECT_EQ(lut.cdl_applied_present, 1);
        // The free call releases the decoded buffer and resets the pointer, so a second free or a
        // later read finds nullptr.
        arrimxf_metadata_convert_lut_design_data_from_json_free(&lut);
        EXPECT_EQ(lut.design_value, nullptr);

        char name[64];
        arrimxf_frameline_rect_t rects[4];
        size_t count = 0;
        const std::string& lines = texts[7];
        // The capacity of 4 is larger than the 2 rectangles written. count reports how many were
        // filled.
        ASSERT_EQ(arrimxf_metadata_convert_frameline_from_json(name, sizeof(name), rects, 4, &count, lines.data(),
                                                               lines.size()),
                  0);
        EXPECT_STREQ(name, "lines.xml");
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(rects[0].usage, 1u);
        EXPECT_STREQ(rects[1].name, "aux \"1\"");
        EXPECT_EQ(rects[1].left, -1);
        EXPECT_EQ(rects[0].width, 3840);

        if (!HaveTool("jq"))
            GTEST_SKIP() << "jq is not installed";
        // Reached only after every round trip above has passed or failed, so a missing jq skips
        // just this parser check.
        for (const std::string& text : texts)
            EXPECT_TRUE(JqAccepts(text)) << text;
    }
}

TEST(MxfJson, CameraWrittenTextsReadCorrectly)
{
    arrimxf_camera_device_info_t device{};
    // Compact text with no spaces, as a camera writes it. The escapes decode to a newline, a
    // two-byte and a four-byte UTF-8 sequence. The serial "0123" reads as decimal 123, not octal.
    const std::string camera = "{\"cameraModel\":\"A\\n\\u00e9\\ud83d\\ude00\",\"cameraSerialNumber\":\"0123\"}";
    ASSERT_EQ(arrimxf_metadata_convert_dev_info_from_json(&device, camera.data(), camera.size()), 0);
    EXPECT_STREQ(device.camera_model, "A\n\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(device.camera_serial_number, 123);

    // A value equal to a key name does not fill that key's field; keys may stand in any order.
    arrimxf_camera_device_info_t other{};
    const std::string tricky =
        "{ \"cameraSoftwarePackageName\" : \"cameraModel\", \"cameraModel\" : \"cameraSerialNumber\","
        " \"nested\" : { \"cameraSerialNumber\" : \"9\" }, \"cameraSerialNumber\" : \"089\" }";
    ASSERT_EQ(arrimxf_metadata_convert_dev_info_from_json(&other, tricky.data(), tricky.size()), 0);
    EXPECT_STREQ(other.camera_model, "cameraSerialNumber");
    EXPECT_STREQ(other.camera_software_package_name, "cameraModel");
    // "089" could not be octal, since it contains an 8. Reading 89 shows that leading zeros are
    // read as decimal. The nested "9" belongs to an inner object and is ignored.
    EXPECT_EQ(other.camera_serial_number, 89);
}

TEST(MxfJson, LutDesignValueDecodesLikeBase64Tool)
{
    std::vector<uint8_t> design(300);
    // Each byte is (i*37+11) mod 256; for example, i=7 gives 270 mod 256 = 14. 300 is a multiple
    // of 3, so the encoded text ends without padding.
    for (size_t i = 0; i < design.size(); ++i)
        design[i] = static_cast<uint8_t>(i * 37 + 11);
    arrimxf_lut_design_data_t lut{};
    lut.design_value = design.data();
    lut.design_value_length = static_cast<uint32_t>(design.size());
    const std::string json = ToJson(arrimxf_metadata_convert_lut_design_data_to_json, lut);

    arrimxf_lut_design_data_t back{};
    ASSERT_EQ(arrimxf_metadata_convert_lut_design_data_from_json(&back, json.data(), json.size()), 0);
    ASSERT_EQ(back.design_value_length, design.size());
    EXPECT_EQ(std::memcmp(back.design_value, design.data(), design.size()), 0);
    const std::string ours = Hex(std::string(reinterpret_cast<char*>(back.design_value), back.design_value_length));
    // Hex is taken before the buffer is freed, because the free call resets design_value.
    arrimxf_metadata_convert_lut_design_data_from_json_free(&back);

    // A repeated member replaces the earlier buffer (no leak under the sanitizer).
    const std::string twice = "{\"lut3DDesignValue\" : \"YWJj\", \"lut3DDesignValue\" : \"ZGVm\"}";
    arrimxf_lut_design_data_t repeated{};
    ASSERT_EQ(arrimxf_metadata_convert_lut_design_data_from_json(&repeated, twice.data(), twice.size()), 0);
    // The later member wins, giving "def"; the first decoded buffer must have been released for
    // the sanitizer run to pass.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(repeated.design_value), repeated.design_value_length), "def");
    arrimxf_metadata_convert_lut_design_data_from_json_free(&repeated);

    // A value that decodes to no bytes holds no buffer (found by fuzzing: it leaked).
    const std::string empty = "{\"lut3DDesignValue\" : \"l\"}";
    arrimxf_lut_design_data_t none{};
    ASSERT_EQ(arrimxf_metadata_convert_lut_design_data_from_json(&none, empty.data(), empty.size()), 0);
    EXPECT_EQ(none.design_value_length, 0u);
    EXPECT_EQ(none.design_value, nullptr);

    if (!HaveTool("jq") || !HaveTool("base64"))
        GTEST_SKIP() << "jq or base64 is not installed";
    ScopedTempDir folder;
    WriteFile(folder / "design.json", json);
    const auto reference =
        RunShell("jq -r .lut3DDesignValue " + folder.path() + "/design.json | base64 -d | od -An -tx1 | tr -d ' \\n'");
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(*reference, ours);
}

TEST(MxfJson, OutputDoesNotDependOnTheNumericLocale)
{
    const Samples s;
    const std::vector<std::string> inC = AllTexts(s);
    arrimxf_lens_converter_t readInC{};
    // Read in the C locale first, as the reference. The decimal appears as a JSON number and as a
    // quoted string, and both must parse with a point even under a comma locale.
    const std::string decimal = "{\"converterFocalLenMultiplier\" : 1.25, \"converterLightLossFactor\" : \"0.5\"}";
    ASSERT_EQ(arrimxf_metadata_convert_lensconverter_from_json(&readInC, decimal.data(), decimal.size()), 0);

    // A comma-decimal locale; generated into a private folder when the system does not have it.
    std::optional<ScopedTempDir> locales;
    std::optional<mavrel::test::ScopedEnv> locPath;
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        locales.emplace();
        // localedef compiles the locale into the temporary folder. LOCPATH then points setlocale
        // at that folder for the second attempt.
        if (!RunShell("localedef -i de_DE -f UTF-8 " + locales->path() + "/de_DE.UTF-8 2>/dev/null").has_value())
            GTEST_SKIP() << "no de_DE.UTF-8 locale and localedef cannot make one";
        locPath.emplace("LOCPATH", locales->path().c_str());
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
            GTEST_SKIP() << "de_DE.UTF-8 locale cannot be loaded";
    }
    char check[16];
    // Formatted while the German numeric locale is active, as proof that it really affects printf.
    // It is compared only after the locale is reset.
    std::snprintf(check, sizeof(check), "%.1f", 1.5);
    const std::vector<std::string> inGerman = AllTexts(s);
    arrimxf_lens_converter_t readInGerman{};
    const int status = arrimxf_metadata_convert_lensconverter_from_json(&readInGerman, decimal.data(), decimal.size());
    // The locale is restored before any assertion, so a failing ASSERT cannot leave later tests
    // running with a comma decimal separator.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_STREQ(check, "1,5"); // the locale really is in force
    EXPECT_EQ(inGerman, inC);
    ASSERT_EQ(status, 0);
    // 1.25 in thousandths is 1250, and the string "0.5" gives 500.
    EXPECT_EQ(readInGerman.focal_length_multiplier, 1250u);
    EXPECT_EQ(readInGerman.light_loss_factor, 500u);
    EXPECT_TRUE(SameBytes(readInGerman, readInC));
}

TEST(MxfJson, ListedEdgeCases)
{
    LogCapture log(2);
    arrimxf_camera_device_info_t device{};
    std::strcpy(device.camera_model, "unchanged");
    auto readDevice = [&](const std::string& json) {
        return arrimxf_metadata_convert_dev_info_from_json(&device, json.data(), json.size());
    };
    std::string manyTokens = "{";
    // Seventy key/value pairs plus the root object make 1 + 140 = 141 tokens, above the 128 limit
    // the case name states.
    for (int i = 0; i < 70; ++i)
        manyTokens += std::string(i == 0 ? "" : ",") + "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    manyTokens += "}";
    struct ReadCase
    {
        const char* name;
        std::string json;
        int status;
    };
    // Reads run in order on one record, and a successful read overwrites fields. After the loop,
    // camera_model holds the thirty characters plus newline and the serial holds 123 from "0123".
    // The later failing cases do not change either field.
    const ReadCase reads[] = {
        {"root is an array", "[1, 2]", -9},
        {"only the root object", "{}", 0},
        {"more than 128 tokens", manyTokens, -9},
        {"unterminated", "{\"cameraModel\" : \"x\"", -9},
        {"value as long as the field", "{\"cameraModel\" : \"" + std::string(32, 'm') + "\"}", -9},
        {"escapes decoded before the length check", "{\"cameraModel\" : \"" + std::string(30, 'm') + "\\n\"}", 0},
        {"octal-looking number", "{\"cameraSerialNumber\" : \"0123\"}", 0},
        {"hexadecimal is no number", "{\"cameraSerialNumber\" : \"0x10\"}", -9},
        {"beyond 32 bits", "{\"cameraSerialNumber\" : \"2147483648\"}", -9},
        {"malformed escape", "{\"cameraModel\" : \"a\\qb\"}", -9},
    };
    for (const ReadCase& c : reads)
        EXPECT_EQ(readDevice(c.json), c.status) << c.name;
    EXPECT_EQ(device.camera_model, std::string(30, 'm') + "\n");
    EXPECT_EQ(device.camera_serial_number, 123);
    EXPECT_TRUE(log.contains("arrimxf_metadata_convert_dev_info_from_json: invalid input"));

    // The longest value that fits (31 characters) is accepted.
    EXPECT_EQ(readDevice("{\"cameraModel\" : \"" + std::string(31, 'n') + "\"}"), 0);

    // Squeeze factor: text, nested object, zero denominator.
    struct LensCase
    {
        const char* json;
        int status;
    };
    // The squeeze factor is accepted both as "n/d" text and as a nested object, and a zero
    // denominator is refused in either form. A range missing max is refused, and so is a negative
    // zoom minimum. The literal nan is refused, and 1e39 is refused because it lies beyond the
    // largest float.
    const LensCase lensCases[] = {
        {"{\"lensSqueezeFactor\" : \"2/1\"}", 0},
        {"{\"lensSqueezeFactor\" : { \"numerator\" : 2, \"denominator\" : 1 }}", 0},
        {"{\"lensSqueezeFactor\" : \"2/0\"}", -9},
        {"{\"lensSqueezeFactor\" : { \"numerator\" : 2, \"denominator\" : 0 }}", -9},
        {"{\"lensLimitsIris\" : { \"min\" : 1 }}", -9},
        {"{\"lensLimitsZoom\" : { \"min\" : -1, \"max\" : 2 }}", -9},
        {"{\"circleOfConfusion\" : nan}", -9},
        {"{\"circleOfConfusion\" : 1e39}", -9},
    };
    for (const LensCase& c : lensCases) {
        arrimxf_lens_device_t lens{};
        EXPECT_EQ(arrimxf_metadata_convert_lensdata_from_json(&lens, c.json, std::strlen(c.json)), c.status) << c.json;
        // Only the accepted squeeze cases are checked for their values, since a refused read may
        // leave the record partly filled.
        if (c.status == 0 && std::strstr(c.json, "Squeeze") != nullptr) {
            EXPECT_EQ(lens.lens_squeeze_factor.numerator, 2u);
            EXPECT_EQ(lens.lens_squeeze_factor.denominator, 1u);
            EXPECT_EQ(lens.lens_squeeze_factor_present, 1);
        }
    }

    // A lens record without presence bytes writes only the braces and returns 0.
    arrimxf_lens_device_t empty{};
    char buffer[512];
    EXPECT_EQ(arrimxf_metadata_convert_lensdata_to_json(&empty, buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "{\n}\n");
    // A non-finite optional value is left out; a required one is written as 0.
    empty.circle_of_confusion = std::nanf("");
    empty.circle_of_confusion_present = 1;
    EXPECT_EQ(arrimxf_metadata_convert_lensdata_to_json(&empty, buffer, sizeof(buffer)), 0);
    arrimxf_look_video_parameters_t look{};
    // Only knee is set. Every other field stays all zero bytes, which is 0.0f in either byte
    // order.
    SetBigEndianFloat(look.knee, INFINITY);
    ASSERT_GT(arrimxf_metadata_convert_look_video_param_to_json(&look, buffer, sizeof(buffer)), 0);
    EXPECT_NE(std::string(buffer).find("\"knee\" : 0.000000"), std::string::npos);
    EXPECT_TRUE(log.contains("value of 'knee' is not a finite number"));

    // Slate: reel number 0 is left out, circleTake always written.
    arrimxf_slate_info_t slate{};
    ASSERT_GT(arrimxf_metadata_convert_rec_slate_to_json(&slate, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::string(buffer).find("reelNumber"), std::string::npos);
    EXPECT_NE(std::string(buffer).find("\"circleTake\" : false"), std::string::npos);

    // Lens converter: thousandths both ways; an empty model writes nothing.
    arrimxf_lens_converter_t converter{};
    // An all-zero converter record also returns 0. Setting a model below is what makes it write
    // members.
    EXPECT_EQ(arrimxf_metadata_convert_lensconverter_to_json(&converter, buffer, sizeof(buffer)), 0);
    converter.focal_length_multiplier = 1250;
    std::strcpy(converter.converter_model, "x");
    ASSERT_GT(arrimxf_metadata_convert_lensconverter_to_json(&converter, buffer, sizeof(buffer)), 0);
    EXPECT_NE(std::string(buffer).find("\"converterFocalLenMultiplier\" : 1.250000"), std::string::npos);
    // Both values are outside what the converter accepts for the light loss factor and are refused
    // with the same status.
    for (const char* bad : {"{\"converterLightLossFactor\" : -1}", "{\"converterLightLossFactor\" : 1e10}"})
        EXPECT_EQ(arrimxf_metadata_convert_lensconverter_from_json(&converter, bad, std::strlen(bad)), -9) << bad;

    // Frame lines: usage words are lower case.
    char name[16];
    arrimxf_frameline_rect_t rects[1];
    size_t count = 0;
    const std::string master = "{\"framelineRect\" : [ { \"framelineRectUsage\" : \"Master\" } ]}";
    EXPECT_EQ(arrimxf_metadata_convert_frameline_from_json(name, sizeof(name), rects, 1, &count, master.data(),
                                                           master.size()),
              -9);
    const std::string two = "{\"framelineRect\" : [ { \"top\" : 1 }, { \"top\" : 2 } ]}";
    // The array holds two rectangles but only one slot is given, so the read fails for lack of
    // room rather than for bad data.
    EXPECT_EQ(
        arrimxf_metadata_convert_frameline_from_json(name, sizeof(name), rects, 1, &count, two.data(), two.size()),
        -12);
    const std::string none = "{\"framelineFilename\" : \"f\"}";
    // A document without a framelineRect array is refused with its own status, distinct from bad
    // data and lack of room.
    EXPECT_EQ(
        arrimxf_metadata_convert_frameline_from_json(name, sizeof(name), rects, 1, &count, none.data(), none.size()),
        -6);
    const std::string wide = "{\"framelineRect\" : [ { \"width\" : 40000 } ]}";
    EXPECT_EQ(
        arrimxf_metadata_convert_frameline_from_json(name, sizeof(name), rects, 1, &count, wide.data(), wide.size()),
        -9);
    EXPECT_TRUE(log.contains("parsing width failed"));

    // A buffer that is too small: -12, and the text stays terminated.
    const Samples s;
    char small[40];
    // Filling with 'x' first means the terminator found by strnlen must have been written by the
    // converter itself.
    std::memset(small, 'x', sizeof(small));
    EXPECT_EQ(arrimxf_metadata_convert_rec_slate_to_json(&s.slate, small, sizeof(small)), -12);
    EXPECT_LT(strnlen(small, sizeof(small)), sizeof(small));
    char tokenBuffer[64];
    const int32_t range[2] = {1, 2};
    EXPECT_GT(arrimxf_json_token_write(tokenBuffer, sizeof(tokenBuffer), "r", ARRIMXF_JSON_RANGE, range), 0);
    // 14 is not a known token type, and the writer rejects it with its own status instead of
    // writing anything.
    EXPECT_EQ(arrimxf_json_token_write(tokenBuffer, sizeof(tokenBuffer), "r", 14, range), -15);
    const float fraction = 1.25f;
    ASSERT_GT(arrimxf_json_token_write(tokenBuffer, sizeof(tokenBuffer), "f", ARRIMXF_JSON_FLOAT_FRACTION, &fraction),
              0);
    // A fraction-type float is written as a quoted string in thousandths: 1.25 becomes
    // "1250/1000".
    EXPECT_STREQ(tokenBuffer, "\n\t\"f\" : \"1250/1000\"");
}

// Numbers by key in a window of tokens: integers with their base prefixes, floats, and what is
// refused.
TEST(MxfJsonTokens, NumbersByKeyInAWindow)
{
    const std::string json =
        R"({"a": 42, "hex": "0x1F", "neg": -7, "octal": 017, "f": 2.5, "long": "123456789012345678901234567890123", )"
        R"("text": "abc", "late": 9})";
    jsmntok_t tokens[32];
    jsmn_parser parser;
    jsmn_init(&parser);
    // jsmn_parse yields one token for the root object plus one for each of the 8 keys and 8
    // values, 17 in all. Token 15 is the key "late", and 017 parses as a primitive.
    const int count = jsmn_parse(&parser, json.data(), json.size(), tokens, 32);
    ASSERT_EQ(count, 17);
    struct Case
    {
        const char* key;
        int first;
        int window;
        int status;
        int64_t signedValue;
    };
    // The window counts tokens from first. With first 1 and window 16 it covers tokens 1 to 16,
    // while window 14 stops before "late" at token 15. first 10 with window 10 would reach token
    // 19, past the 17 tokens, so it is a parameter error. Quoted "0x1F" reads as 31 and 017 as
    // octal 15.
    const Case integers[] = {
        {"a", 1, 16, 0, 42},
        {"hex", 1, 16, 0, 31},
        {"neg", 1, 16, 0, -7},
        {"octal", 1, 16, 0, 15},
        {"late", 1, 14, ARRIMXF_ERR_NO_MATCH, 0}, // outside the window
        {"a", 1, 0, ARRIMXF_ERR_NO_MATCH, 0},     // an empty window
        {"missing", 1, 16, ARRIMXF_ERR_NO_MATCH, 0},
        {"long", 1, 16, ARRIMXF_ERR_INVALID_DATA, 0}, // 33 characters
        {"text", 1, 16, ARRIMXF_ERR_INVALID_DATA, 0},
        {"f", 1, 16, ARRIMXF_ERR_INVALID_DATA, 0},
        {"a", 10, 10, ARRIMXF_ERR_PARAMETER, 0}, // past the tokens
    };
    for (const Case& c : integers) {
        int64_t value = 0;
        EXPECT_EQ(arrimxf_json_parse_long_be(json.c_str(), tokens, c.key, &value, c.first, c.window, count), c.status)
            << c.key;
        if (c.status == 0) {
            EXPECT_EQ(value, c.signedValue) << c.key;
        }
    }
    uint64_t unsignedValue = 0;
    EXPECT_EQ(arrimxf_json_parse_ulong(json.c_str(), tokens, "hex", &unsignedValue, 1, 16, count), 0);
    EXPECT_EQ(unsignedValue, 31u);
    // The unsigned reader refuses a negative number outright rather than wrapping it.
    EXPECT_EQ(arrimxf_json_parse_ulong(json.c_str(), tokens, "neg", &unsignedValue, 1, 16, count),
              ARRIMXF_ERR_INVALID_DATA);
    float real = 0;
    EXPECT_EQ(arrimxf_json_parse_float_be(json.c_str(), tokens, "f", &real, 1, 16, count), 0);
    EXPECT_EQ(real, 2.5f);
    EXPECT_EQ(arrimxf_json_parse_float_be(json.c_str(), tokens, "text", &real, 1, 16, count), ARRIMXF_ERR_INVALID_DATA);
    // A null token array is refused as a parameter error before any key is looked up.
    EXPECT_EQ(arrimxf_json_parse_float_be(json.c_str(), nullptr, "f", &real, 1, 16, count), ARRIMXF_ERR_PARAMETER);
}

} // namespace
