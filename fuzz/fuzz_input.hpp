#pragma once
// What every fuzz target shares: a check that stops the run with a message, and the decoding
// of the fuzzer's bytes into texts and values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::fuzz {

// A failed check is a finding: libFuzzer keeps the input that led to it.
[[noreturn]] inline void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.c_str());
    std::abort();
}

inline void check(bool holds, const char* what) {
    if (!holds) {
        fail(what, {});
    }
}

// The same with a detail, made only when the check fails (describe returns a std::string).
template <class Describe>
void check(bool holds, const char* what, Describe describe) {
    if (!holds) {
        fail(what, describe());
    }
}

// The eight inputs' rule messages, in the inputs' order, written out here as the oracle's
// own copy rather than read from the engine's table that the targets check.
inline constexpr std::array<std::string_view, 8> RULE_MESSAGES{
    "換金率：0<換金率≦4の数字を半角で入れてください",
    "回転率：１５より大きい数字を半角で入力してください",
    "大当出玉：０～２００の間の数字を半角で入力してください",
    "時短増減：－１０～１０の間の数字を半角で入力してください",
    "打つ時間：０～２０の間の数字を半角で入力してください",
    "貯玉：０以上の整数を半角で入力してください",
    "持ち越し：０か１を半角で入力してください",
    "日数：１～１０００の整数を半角で入力してください",
};

// Texts are separated by this byte; it stands for no character the reading knows.
inline constexpr char TEXT_SEPARATOR = '\x1f';
// Inside a text, this byte, a character c and a count n stand for c repeated n * 10 times,
// so that a short input reaches long texts (the seed corpus chains them to 200,000 bytes).
// Kept short, since every repeat slows the fuzzing down.
inline constexpr char REPEAT_MARK = '\x1e';
inline constexpr std::size_t REPEAT_UNIT = 10;

// A text with its repeats expanded.
inline std::string expand(std::string_view piece) {
    std::string text;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] == REPEAT_MARK && i + 2 < piece.size()) {
            const auto count = static_cast<unsigned char>(piece[i + 2]) * REPEAT_UNIT;
            text.append(count, piece[i + 1]);
            i += 2;
        } else {
            text.push_back(piece[i]);
        }
    }
    return text;
}

// The fuzzer's bytes as texts: split at TEXT_SEPARATOR, repeats expanded.
inline std::vector<std::string> split_texts(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> texts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = bytes.find(TEXT_SEPARATOR, begin);
        texts.push_back(expand(bytes.substr(begin, end - begin)));
        if (end == std::string_view::npos) {
            return texts;
        }
        begin = end + 1;
    }
}

// The fuzzer's bytes read in order; 0 once they run out.
struct ByteReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;

    std::uint8_t byte() { return position < size ? data[position++] : 0; }
    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = (value << 8) | byte();
        }
        return value;
    }
    // A fraction from 0 to 1, both included.
    double fraction() { return static_cast<double>(word()) / 4294967295.0; }
};

// A text for messages: bytes outside printable ASCII as \xNN, long texts shortened.
inline std::string shown(std::string_view text) {
    constexpr std::size_t SHOWN_BYTES = 200;
    std::string result = "\"";
    for (std::size_t i = 0; i < text.size() && i < SHOWN_BYTES; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            result.push_back(static_cast<char>(c));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            result += escaped;
        }
    }
    if (text.size() > SHOWN_BYTES) {
        result += "...(" + std::to_string(text.size()) + " bytes)";
    }
    return result + "\"";
}

}  // namespace kestrel::fuzz
