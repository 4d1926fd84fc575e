// The log line's JSON: every string escaped as RFC 8259 requires, and a line
// that would not fit cut at a whole value and still valid.

#include <string>

#include <gtest/gtest.h>

#include "line/json_line.h"
#include "line/sha256.h"
#include "tests/support/json_value.h"

namespace {

std::string finished(JsonLine& line)
{
    json_finish(line);
    return std::string(line.text, line.size);
}

TEST(JsonLine, EscapesQuotesBackslashesAndEveryControlByte)
{
    std::string name = "a\"b\\c";
    for (char c = 1; c < 0x20; ++c)
        name += c;
    name += "\x7f\xc3\xa9";   // DEL and UTF-8 pass as they are
    JsonLine line;
    json_start(line);
    json_key_string(line, "name", name.c_str());
    json_key_raw(line, "result", "0");
    json_key_string(line, "message", nullptr);
    const std::string text = finished(line);
    ASSERT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    EXPECT_NE(text.find("\\u0001"), std::string::npos);
    EXPECT_NE(text.find("\\t"), std::string::npos);
    const auto value = parse_json(text);
    ASSERT_TRUE(value.has_value()) << text;
    EXPECT_EQ(value->find("name")->text, name);
    EXPECT_EQ(value->keys(), (std::vector<std::string>{"name", "result", "message"}));
}

TEST(JsonLine, ListsOfStringsAndOfObjects)
{
    JsonLine line;
    json_start(line);
    json_list_start(line, "erased");
    json_list_end(line);
    json_list_start(line, "written");
    json_list_string(line, "0x08000000-0x080000ff");
    json_list_string(line, "0x08000400-0x080004ff");
    json_list_end(line);
    json_list_start(line, "files");
    for (const char* name : {"a.hex", "b.bin"}) {
        json_item_start(line);
        json_key_string(line, "name", name);
        json_key_raw(line, "bytes", "16");
        json_item_end(line);
    }
    json_list_end(line);
    const auto value = parse_json(finished(line));
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(value->find("erased")->items.empty());
    EXPECT_EQ(value->find("written")->items.at(1).text, "0x08000400-0x080004ff");
    EXPECT_EQ(value->find("files")->items.at(1).find("name")->text, "b.bin");
}

TEST(JsonLine, ALineTooLongForItsBufferEndsValidAndSaysSo)
{
    JsonLine line;
    json_start(line);
    json_list_start(line, "files");
    const std::string name(200, 'x');
    for (int i = 0; i < 100; ++i) {
        json_item_start(line);
        json_key_string(line, "name", name.c_str());
        json_item_end(line);
    }
    json_list_end(line);
    json_key_string(line, "message", nullptr);
    const std::string text = finished(line);
    EXPECT_LE(text.size(), kJsonLineSize);
    const auto value = parse_json(text);
    ASSERT_TRUE(value.has_value()) << text.substr(text.size() - 80);
    ASSERT_NE(value->find("truncated"), nullptr);
    EXPECT_TRUE(value->find("truncated")->boolean);
}

std::string digest(const std::string& text)
{
    Sha256 hash;
    sha256_start(hash);
    // In uneven pieces, so that blocks fill across calls.
    for (std::size_t at = 0; at < text.size(); at += 7)
        sha256_add(hash, reinterpret_cast<const std::uint8_t*>(text.data() + at), std::min<std::size_t>(7, text.size() - at));
    char hex[65];
    sha256_finish(hash, hex);
    return hex;
}

// FIPS 180-4's examples, and a length whose padding needs a second block.
TEST(Sha256, KnownDigests)
{
    EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(digest(std::string(1000, 'a')), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

}   // namespace
