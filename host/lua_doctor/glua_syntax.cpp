#include "lua_doctor/glua_syntax.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The lexer and parser follow LuaJIT's own structure (one token of look-ahead,
// the same line bookkeeping, the same scopes for goto, break and locals) so
// that the first error is found on the same token and reported on the same
// line; no byte code is produced.

namespace vorlane::lua_doctor {

namespace {

constexpr int end_of_input = -1;

enum Tok : int {
    // Single-character tokens are their own byte value.
    TK_and = 257,
    TK_break,
    TK_continue,
    TK_do,
    TK_else,
    TK_elseif,
    TK_end,
    TK_false,
    TK_for,
    TK_function,
    TK_goto,
    TK_if,
    TK_in,
    TK_local,
    TK_nil,
    TK_not,
    TK_or,
    TK_repeat,
    TK_return,
    TK_then,
    TK_true,
    TK_until,
    TK_while,
    TK_concat,
    TK_dots,
    TK_eq,
    TK_ge,
    TK_le,
    TK_ne,
    TK_label,
    TK_number,
    TK_name,
    TK_string,
    TK_eof,
    TK_none, // no token read ahead
};

// LuaJIT's limits, which decide where deep or huge sources fail.
constexpr int max_syntax_levels = 200;
constexpr std::uint32_t max_local_variables = 200;
constexpr std::uint32_t max_upvalues = 60;
constexpr std::size_t max_variable_stack = 65536 - max_upvalues;

constexpr std::uint32_t invalid_name = 0xffffffffu;
constexpr std::uint32_t hidden_name = 0xfffffffeu;
constexpr std::uint32_t break_name = 0;

struct Failure {
    std::uint64_t line;
    std::optional<std::size_t> offset; // where the error is, when it is at a token
    std::string message;
};

// Bytes that continue a name, for the lexer's inner loops.
constexpr std::array<bool, 256> name_bytes = [] {
    std::array<bool, 256> table {};
    for (int c = 0; c < 256; ++c)
        table[c] = c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
    return table;
}();

// How scan() takes a byte that starts a token or a gap between tokens.
enum ByteKind : std::uint8_t { OtherByte, // anything scan_slow reads
    NameByte,
    DigitByte,
    SingleByte, // a token of one byte whatever follows
    PairByte, // a token of one byte, or of two when the byte is doubled
    QuoteByte,
    SpaceByte, // a space that does not end a line
    LineEndByte };

constexpr std::array<std::uint8_t, 256> byte_kinds = [] {
    std::array<std::uint8_t, 256> table {};
    for (int c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9')
            table[c] = DigitByte;
        else if (name_bytes[c])
            table[c] = NameByte;
    }
    for (unsigned char c : std::string_view("(){},;+*%^#]"))
        table[c] = SingleByte;
    for (unsigned char c : std::string_view("=:."))
        table[c] = PairByte;
    table['"'] = QuoteByte;
    table['\''] = QuoteByte;
    for (unsigned char c : std::string_view(" \t\v\f"))
        table[c] = SpaceByte;
    table['\n'] = LineEndByte;
    table['\r'] = LineEndByte;
    return table;
}();

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(int c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
// LuaJIT takes every byte above 0x7f as part of a name.
bool is_ident(int c) { return c >= 0 && name_bytes[c]; }
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_line_end(int c) { return c == '\n' || c == '\r'; }
bool same_letter(int c, char letter) { return (c | 0x20) == letter; }

// Bytes of a word in memory order, as one 64-bit value: a name of at most
// eight bytes is compared, and hashed, in one step.
constexpr std::uint64_t word_mask(std::size_t length)
{
    if (length >= 8)
        return ~std::uint64_t(0);
    if constexpr (std::endian::native == std::endian::little)
        return (std::uint64_t(1) << (8 * length)) - 1;
    else
        return ~std::uint64_t(0) << (64 - 8 * length);
}

constexpr std::uint64_t word_of(std::string_view word)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < word.size() && i < 8; ++i) {
        std::uint64_t byte = (unsigned char)word[i];
        value |= std::endian::native == std::endian::little ? byte << (8 * i) : byte << (56 - 8 * i);
    }
    return value;
}

// The first eight bytes of a word (fewer when it is shorter), read at once
// when the text goes on for eight more bytes.
inline std::uint64_t leading_word(const char* data, std::size_t length, std::size_t available)
{
    std::uint64_t value = 0;
    if (available >= 8) {
        std::memcpy(&value, data, 8);
        return value & word_mask(length);
    }
    std::memcpy(&value, data, std::min<std::size_t>(length, 8));
    return value;
}

struct Keyword {
    std::uint64_t word = 0;
    std::uint8_t length = 0;
    int token = TK_name;
};

// Every keyword has its own slot under (first byte + last byte + 8 × length)
// modulo 64, checked when the table is built.
constexpr std::size_t keyword_slot(unsigned char first, unsigned char last, std::size_t length)
{
    return (first + last + 8 * length) & 63;
}

constexpr std::array<Keyword, 64> keyword_table = [] {
    constexpr std::pair<std::string_view, int> keywords[] = { { "and", TK_and }, { "break", TK_break },
        { "continue", TK_continue }, { "do", TK_do }, { "else", TK_else }, { "elseif", TK_elseif }, { "end", TK_end },
        { "false", TK_false }, { "for", TK_for }, { "function", TK_function }, { "goto", TK_goto }, { "if", TK_if },
        { "in", TK_in }, { "local", TK_local }, { "nil", TK_nil }, { "not", TK_not }, { "or", TK_or },
        { "repeat", TK_repeat }, { "return", TK_return }, { "then", TK_then }, { "true", TK_true },
        { "until", TK_until }, { "while", TK_while } };
    std::array<Keyword, 64> table {};
    for (auto [text, token] : keywords) {
        auto& slot = table[keyword_slot(text.front(), text.back(), text.size())];
        if (slot.length != 0)
            throw "two keywords share a slot";
        slot = { word_of(text), std::uint8_t(text.size()), token };
    }
    return table;
}();

// The keyword a name spells, or TK_name; `available` is how many bytes the
// text holds from the word's start.
inline int keyword_of(const char* data, std::size_t length, std::size_t available)
{
    if (length < 2 || length > 8)
        return TK_name;
    auto const& keyword = keyword_table[keyword_slot(data[0], data[length - 1], length)];
    if (keyword.length != length || leading_word(data, length, available) != keyword.word)
        return TK_name;
    return keyword.token;
}

std::string_view token_text(int token)
{
    switch (token) {
    case TK_and:
        return "and";
    case TK_break:
        return "break";
    case TK_continue:
        return "continue";
    case TK_do:
        return "do";
    case TK_else:
        return "else";
    case TK_elseif:
        return "elseif";
    case TK_end:
        return "end";
    case TK_false:
        return "false";
    case TK_for:
        return "for";
    case TK_function:
        return "function";
    case TK_goto:
        return "goto";
    case TK_if:
        return "if";
    case TK_in:
        return "in";
    case TK_local:
        return "local";
    case TK_nil:
        return "nil";
    case TK_not:
        return "not";
    case TK_or:
        return "or";
    case TK_repeat:
        return "repeat";
    case TK_return:
        return "return";
    case TK_then:
        return "then";
    case TK_true:
        return "true";
    case TK_until:
        return "until";
    case TK_while:
        return "while";
    case TK_concat:
        return "..";
    case TK_dots:
        return "...";
    case TK_eq:
        return "==";
    case TK_ge:
        return ">=";
    case TK_le:
        return "<=";
    case TK_ne:
        return "~=";
    case TK_label:
        return "::";
    case TK_number:
        return "<nombre>";
    case TK_name:
        return "<nom>";
    case TK_string:
        return "<chaîne>";
    case TK_eof:
        return "<fin du fichier>";
    default:
        return {};
    }
}

// What the mapping to plain Lua replaces: a span of the source by a text.
struct Replacement {
    std::size_t offset;
    std::size_t length;
    std::string text;
};

// Whether a number as LuaJIT's lexer gathers it (digits, letters, dots and
// an exponent's sign) is a number LuaJIT accepts, with the FFI's LL, ULL and
// i suffixes.
bool is_valid_number(std::string_view number)
{
    std::size_t p = 0;
    auto at = [&](std::size_t index) -> int { return index < number.size() ? (unsigned char)number[index] : 0; };
    int base = 10;
    bool has_digit = false;
    bool has_dot = false;
    std::size_t digits = 0;
    bool is_integer = true;
    if (at(0) == '0' && same_letter(at(1), 'x')) {
        base = 16;
        p = 2;
    } else if (at(0) == '0' && same_letter(at(1), 'b')) {
        base = 2;
        p = 2;
    }
    for (;; ++p) {
        if (at(p) == '0') {
            has_digit = true;
        } else if (at(p) == '.') {
            if (has_dot)
                return false;
            has_dot = true;
        } else {
            break;
        }
    }
    std::size_t significant_start = p;
    for (;; ++p) {
        int c = at(p);
        if (base == 16 ? is_hex_digit(c) : is_digit(c)) {
            ++digits;
        } else if (c == '.') {
            if (has_dot)
                return false;
            has_dot = true;
        } else {
            break;
        }
    }
    if (!has_digit && digits == 0)
        return false;
    if (base == 2) {
        if (has_dot)
            return false;
        for (std::size_t i = significant_start; i < p; ++i)
            if (number[i] != '0' && number[i] != '1')
                return false;
    }
    if (has_dot)
        is_integer = false;
    if (base >= 10 && same_letter(at(p), base == 16 ? 'p' : 'e')) {
        is_integer = false;
        ++p;
        if (at(p) == '+' || at(p) == '-')
            ++p;
        if (!is_digit(at(p)))
            return false;
        while (is_digit(at(p)))
            ++p;
    }
    if (p == number.size())
        return true;
    if (same_letter(at(p), 'i')) {
        ++p;
    } else if (is_integer) {
        bool is_unsigned = false;
        bool is_long = false;
        if (same_letter(at(p), 'u'))
            ++p, is_unsigned = true;
        if (same_letter(at(p), 'l')) {
            ++p;
            if (!same_letter(at(p), 'l'))
                return false;
            ++p;
            is_long = true;
        }
        if (same_letter(at(p), 'u') && !is_unsigned)
            ++p, is_unsigned = true;
        if (!is_long)
            return false;
        // A 64-bit integer holds at most 16 hexadecimal or 64 binary digits.
        if ((base == 16 && digits > 16) || (base == 2 && digits > 64))
            return false;
    }
    return p == number.size();
}

struct Token {
    int kind = TK_none;
    std::size_t start = 0;
    std::size_t end = 0;
};

// Names compared by number: each distinct name of a file gets one, in an
// open-addressing table. The table outlives one file (a thread checks file
// after file with the same memory): a slot counts only for the file whose
// generation it carries, so nothing is cleared between files.
class Names {
public:
    // Forgets every name; the first one interned is "(break)", number 0.
    void reset()
    {
        if (slots_.empty())
            slots_.resize(256);
        if (++generation_ == 0) {
            std::ranges::fill(slots_, Slot {});
            generation_ = 1;
        }
        texts_.clear();
        intern("(break)");
    }

    // A name of the source text: `available` is how many bytes the text holds
    // from the name's start, so that its first eight are read at once.
    std::uint32_t intern(const char* data, std::size_t length, std::size_t available)
    {
        std::uint64_t leading = leading_word(data, length, available);
        std::uint32_t hash = hash_of(leading, data, length);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t index = hash & mask;; index = (index + 1) & mask) {
            Slot& slot = slots_[index];
            if (slot.generation != generation_)
                return insert(slot, leading, data, length, hash);
            if (slot.hash == hash && slot.length == length && slot.leading == leading
                && (length <= 8 || same_tail(slot.data, data, length)))
                return slot.id;
        }
    }

    std::uint32_t intern(std::string_view name) { return intern(name.data(), name.size(), name.size()); }

    std::string_view text(std::uint32_t id) const { return id < texts_.size() ? texts_[id] : std::string_view("(for)"); }

    std::size_t capacity() const { return std::max(slots_.size(), texts_.capacity()); }

private:
    struct Slot {
        std::uint64_t leading = 0;
        const char* data = nullptr;
        std::uint32_t length = 0;
        std::uint32_t hash = 0;
        std::uint32_t id = 0;
        std::uint32_t generation = 0; // 0: never used
    };
    std::vector<Slot> slots_;
    std::vector<std::string_view> texts_;
    std::uint32_t generation_ = 0;

    // Every byte counts, eight at a time: names that share their ends (long
    // generated names) still spread over the table.
    // A name met for the first time, out of the lookup's path (which then
    // calls nothing and saves no register).
    [[gnu::noinline]] std::uint32_t insert(Slot& slot, std::uint64_t leading, const char* data, std::size_t length, std::uint32_t hash)
    {
        slot = { leading, data, std::uint32_t(length), hash, std::uint32_t(texts_.size()), generation_ };
        texts_.emplace_back(data, length);
        if (texts_.size() * 2 > slots_.size())
            grow();
        return std::uint32_t(texts_.size() - 1);
    }

    // Whether two names of `length` bytes (more than eight, the first eight
    // equal) agree past their first eight, compared eight bytes at a time.
    static bool same_tail(const char* left, const char* right, std::size_t length)
    {
        std::uint64_t a;
        std::uint64_t b;
        for (std::size_t offset = 8; offset + 8 < length; offset += 8) {
            std::memcpy(&a, left + offset, 8);
            std::memcpy(&b, right + offset, 8);
            if (a != b)
                return false;
        }
        std::memcpy(&a, left + length - 8, 8);
        std::memcpy(&b, right + length - 8, 8);
        return a == b;
    }

    static std::uint32_t hash_of(std::uint64_t leading, const char* data, std::size_t length)
    {
        constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15u;
        std::uint64_t hash = (leading ^ length) * multiplier;
        if (length > 8) {
            std::uint64_t chunk;
            for (std::size_t offset = 8; offset + 8 < length; offset += 8) {
                std::memcpy(&chunk, data + offset, 8);
                hash = (hash ^ (hash >> 29) ^ chunk) * multiplier;
            }
            std::memcpy(&chunk, data + length - 8, 8);
            hash = (hash ^ (hash >> 29) ^ chunk) * multiplier;
        }
        return std::uint32_t(hash >> 32);
    }

    void grow()
    {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        std::size_t mask = slots_.size() - 1;
        for (auto const& slot : old) {
            if (slot.generation != generation_)
                continue;
            std::size_t index = slot.hash & mask;
            while (slots_[index].generation == generation_)
                index = (index + 1) & mask;
            slots_[index] = slot;
        }
    }
};

// Offset of the first byte of data[from, end) equal to one of `stops`, or
// `end`: eight bytes are tested at a time (comments, strings and long
// brackets are mostly runs of bytes that stop nothing).
template <unsigned char... Stops>
std::size_t find_first_of_bytes(const char* data, std::size_t from, std::size_t end)
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    std::size_t p = from;
#if defined(__SSE2__)
    // Sixteen bytes at a time where the processor compares them at once.
    for (; p + 16 <= end; p += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(char(Stops))))), ...);
        if (int mask = _mm_movemask_epi8(hits))
            return p + std::size_t(std::countr_zero(unsigned(mask)));
    }
#endif
    for (; p + 8 <= end; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + p, 8);
        // A byte of `word ^ stop` is zero where the stop is; the lowest flag
        // raised is exact (a borrow only raises flags above a true zero).
        std::uint64_t found = 0;
        ((found |= ((word ^ (ones * Stops)) - ones) & ~(word ^ (ones * Stops)) & highs), ...);
        if (found) {
            if constexpr (std::endian::native == std::endian::little)
                return p + std::size_t(std::countr_zero(found)) / 8;
            else
                return p + std::size_t(std::countl_zero(found)) / 8;
        }
    }
    while (p < end && ((data[p] != char(Stops)) && ...))
        ++p;
    return p;
}

class Lexer {
public:
    Lexer(std::string_view text, std::vector<Replacement>* replacements)
        : text_(text)
        , replacements_(replacements)
    {
        c_ = text_.empty() ? end_of_input : byte(0);
        // LuaJIT skips a UTF-8 byte order mark and a first line starting with "#".
        if (text_.starts_with("\xEF\xBB\xBF")) {
            advance();
            advance();
            advance();
        }
        if (c_ == '#') {
            while (c_ != end_of_input && !is_line_end(c_))
                advance();
            if (c_ != end_of_input)
                newline();
        }
        line = scan_line_;
        name_stop_ = text_.size();
        while (name_stop_ > 0 && name_bytes[(unsigned char)text_[name_stop_ - 1]])
            --name_stop_;
        if (name_stop_ > 0)
            --name_stop_;
    }

    // The line the parser stands on: LuaJIT's count once the last token
    // read (the current one, or the one looked ahead at) was scanned; a
    // lexical failure carries the scanner's own count.
    std::uint64_t line = 1;
    std::uint64_t last_line = 1;
    Token token;
    Token ahead;

    void next()
    {
        last_line = line;
        if (ahead.kind != TK_none) {
            token = ahead;
            ahead.kind = TK_none;
        } else {
            scan(token);
            line = scan_line_;
        }
    }

    int look_ahead()
    {
        scan(ahead);
        line = scan_line_;
        return ahead.kind;
    }

    std::string_view text() const { return text_; }
    std::string_view slice(const Token& t) const { return text_.substr(t.start, t.end - t.start); }

    [[noreturn]] void fail_near(std::string message, std::optional<std::size_t> offset, std::string_view near) const
    {
        throw Failure { line, offset, std::move(message) + " près de " + std::string(near) };
    }

    // The text LuaJIT puts after "near": the token's own source text, quoted,
    // or the end of file.
    std::string near_token(const Token& t) const
    {
        if (t.kind == TK_eof)
            return "<fin du fichier>";
        return quote(slice(t));
    }

    static std::string quote(std::string_view source)
    {
        constexpr std::size_t shown = 40;
        std::string safe = text::lossy_utf8(source);
        std::string out = "'";
        std::string_view cut = text::first_code_points(safe, shown);
        for (char ch : cut) {
            if ((unsigned char)ch < 0x20 && ch != '\t')
                out += "\\" + std::to_string(int((unsigned char)ch));
            else
                out += ch;
        }
        if (cut.size() < safe.size())
            out += "…";
        return out + "'";
    }

private:
    std::string_view text_;
    std::vector<Replacement>* replacements_;
    std::size_t pos_ = 0; // offset of c_
    int c_;
    std::uint64_t scan_line_ = 1; // the line pos_ is on
    // The last byte that cannot continue a name (0 when there is none): a
    // name starting before it ends before it or on it, so the name loop
    // reads up to it without testing for the end of the text.
    std::size_t name_stop_ = 0;

    int byte(std::size_t offset) const { return (unsigned char)text_[offset]; }

    int advance()
    {
        ++pos_;
        c_ = pos_ < text_.size() ? byte(pos_) : end_of_input;
        return c_;
    }

    int peek() const { return pos_ + 1 < text_.size() ? byte(pos_ + 1) : end_of_input; }

    // Moves past the bytes that satisfy `keep`, none of which may end a line.
    template <typename Keep>
    void skip_while(Keep keep)
    {
        const char* data = text_.data();
        std::size_t end = text_.size();
        std::size_t p = pos_;
        while (p < end && keep((unsigned char)data[p]))
            ++p;
        pos_ = p;
        c_ = p < end ? byte(p) : end_of_input;
    }

    // Moves to the first of `stops`, none of which may be a byte that ends a
    // line unless it is one of the stops.
    template <unsigned char... Stops>
    void skip_until()
    {
        std::size_t p = find_first_of_bytes<Stops...>(text_.data(), pos_, text_.size());
        pos_ = p;
        c_ = p < text_.size() ? byte(p) : end_of_input;
    }

    void newline()
    {
        int old = c_;
        advance();
        if (is_line_end(c_) && c_ != old)
            advance();
        ++scan_line_;
    }

    void replace(std::size_t offset, std::size_t length, std::string_view replacement)
    {
        if (replacements_) [[unlikely]]
            record_replacement(offset, length, replacement);
    }

    [[gnu::noinline]] void record_replacement(std::size_t offset, std::size_t length, std::string_view replacement)
    {
        replacements_->push_back({ offset, length, std::string(replacement) });
    }

    [[noreturn]] void lexical_failure(std::string message, std::size_t token_start, bool at_end) const
    {
        if (at_end)
            throw Failure { scan_line_, pos_, std::move(message) + " près de <fin du fichier>" };
        throw Failure { scan_line_, token_start, std::move(message) + " près de " + quote(text_.substr(token_start, pos_ - token_start)) };
    }

    Token make(int kind, std::size_t start) const { return Token { kind, start, pos_ }; }

    // Number of "=" between two brackets, or a negative count when the
    // bracket does not open or close a long bracket.
    long skip_equals()
    {
        long count = 0;
        int bracket = c_;
        while (advance() == '=')
            ++count;
        return c_ == bracket ? count : -count - 1;
    }

    void long_bracket(long level, bool is_comment, std::size_t start)
    {
        advance(); // second '['
        if (is_line_end(c_))
            newline();
        for (;;) {
            switch (c_) {
            case end_of_input:
                lexical_failure(is_comment ? "commentaire long non terminé" : "chaîne longue non terminée", start, true);
            case ']':
                if (skip_equals() == level) {
                    advance();
                    return;
                }
                break;
            case '\n':
            case '\r':
                newline();
                break;
            default:
                skip_until<']', '\n', '\r'>();
                break;
            }
        }
    }

    void quoted_string(std::size_t start)
    {
        int delimiter = c_;
        advance();
        while (c_ != delimiter) {
            switch (c_) {
            case end_of_input:
                lexical_failure("chaîne non terminée", start, true);
            case '\n':
            case '\r':
                lexical_failure("chaîne non terminée", start, false);
            case '\\': {
                std::size_t escape = pos_;
                int c = advance();
                switch (c) {
                case 'a':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                case 'v':
                case '\\':
                case '"':
                case '\'':
                    advance();
                    break;
                case 'x':
                    if (!is_hex_digit(advance()) || !is_hex_digit(advance()))
                        invalid_escape(start, escape);
                    advance();
                    break;
                case 'u': {
                    if (advance() != '{')
                        invalid_escape(start, escape);
                    advance();
                    std::uint32_t value = 0;
                    do {
                        if (!is_hex_digit(c_))
                            invalid_escape(start, escape);
                        value = (value << 4) | std::uint32_t(is_digit(c_) ? c_ - '0' : (c_ | 0x20) - 'a' + 10);
                        if (value >= 0x110000)
                            invalid_escape(start, escape);
                    } while (advance() != '}');
                    advance();
                    break;
                }
                case 'z':
                    advance();
                    while (is_space(c_)) {
                        if (is_line_end(c_))
                            newline();
                        else
                            advance();
                    }
                    break;
                case '\n':
                case '\r':
                    newline();
                    break;
                case end_of_input:
                    break;
                default: {
                    if (!is_digit(c))
                        invalid_escape(start, escape);
                    int value = c - '0';
                    if (is_digit(advance())) {
                        value = value * 10 + (c_ - '0');
                        if (is_digit(advance())) {
                            value = value * 10 + (c_ - '0');
                            if (value > 255)
                                invalid_escape(start, escape);
                            advance();
                        }
                    }
                    break;
                }
                }
                break;
            }
            default:
                if (delimiter == '"')
                    skip_until<'"', '\\', '\n', '\r'>();
                else
                    skip_until<'\'', '\\', '\n', '\r'>();
                break;
            }
        }
        advance();
    }

    [[noreturn]] void invalid_escape(std::size_t start, std::size_t escape) const
    {
        throw Failure { scan_line_, escape, "séquence d’échappement invalide près de " + quote(text_.substr(start, escape - start)) };
    }

    Token number(std::size_t start)
    {
        // Most numbers are plain decimal digits: those need no second look.
        const char* data = text_.data();
        std::size_t end = text_.size();
        std::size_t p = pos_;
        while (p < end && is_digit((unsigned char)data[p]))
            ++p;
        if (p > pos_ && (p == end || (!name_bytes[(unsigned char)data[p]] && data[p] != '.'))) {
            pos_ = p;
            c_ = p < end ? byte(p) : end_of_input;
            return make(TK_number, start);
        }
        int exponent = 'e';
        int c = c_;
        if (c == '0' && same_letter(peek(), 'x'))
            exponent = 'p';
        while (is_ident(c_) || c_ == '.' || ((c_ == '-' || c_ == '+') && (c | 0x20) == exponent)) {
            c = c_;
            advance();
        }
        if (!is_valid_number(text_.substr(start, pos_ - start)))
            lexical_failure("nombre mal formé", start, false);
        return make(TK_number, start);
    }

    // A comment "/* ... */", which Lua reads as a long comment of a level
    // that its text cannot close early.
    void block_comment(std::size_t start)
    {
        advance(); // '*'
        advance();
        for (;;) {
            if (c_ == end_of_input) {
                if (replacements_) {
                    replace(start, 2, "--[" + std::string(level_free_of(text_.substr(start + 2)), '=') + "[");
                }
                lexical_failure("commentaire long non terminé", start, true);
            }
            if (c_ == '*' && peek() == '/') {
                advance();
                advance();
                break;
            }
            if (is_line_end(c_))
                newline();
            else if (c_ == '*')
                advance();
            else
                skip_until<'*', '\n', '\r'>();
        }
        if (replacements_) {
            auto body = text_.substr(start + 2, pos_ - 2 - (start + 2));
            std::string equals(level_free_of(body), '=');
            replace(start, 2, "--[" + equals + "[");
            replace(pos_ - 2, 2, "]" + equals + "]");
        }
    }

    static std::size_t level_free_of(std::string_view body)
    {
        for (std::size_t level = 1;; ++level) {
            std::string closing = "]" + std::string(level, '=') + "]";
            if (body.find(closing) == std::string_view::npos)
                return level;
        }
    }

    // The common tokens (names and keywords, plain numbers, brackets and
    // separators) and the spaces and line ends between them, without a turn
    // through the full switch of scan_slow.
    void scan(Token& t)
    {
        const char* data = text_.data();
        std::size_t const end = text_.size();
        std::size_t p = pos_;
        for (;;) {
            if (p >= end) {
                pos_ = p;
                c_ = end_of_input;
                scan_slow_into(t);
                return;
            }
            unsigned char c = (unsigned char)data[p];
            std::uint8_t kind = byte_kinds[c];
            // Spaces before a token are taken in the same turn as the token.
            if (kind == SpaceByte) {
                do
                    ++p;
                while (p < end && byte_kinds[(unsigned char)data[p]] == SpaceByte);
                if (p >= end)
                    continue;
                c = (unsigned char)data[p];
                kind = byte_kinds[c];
            }
            // The kinds are tested by how often they start a token.
            if (kind == NameByte) {
                std::size_t start = p;
                ++p;
                if (p < name_stop_) {
                    while (name_bytes[(unsigned char)data[p]])
                        ++p;
                } else {
                    while (p < end && name_bytes[(unsigned char)data[p]])
                        ++p;
                }
                pos_ = p;
                if (end - start < 8) [[unlikely]] {
                    name_into(t, start);
                    return;
                }
                std::size_t length = p - start;
                int token = keyword_of(data + start, length, end - start);
                t = Token { token, start, p };
                if (token == TK_continue)
                    replace(start, length, "break   ");
                return;
            }
            if (kind == SingleByte) {
                pos_ = p + 1;
                t = Token { c, p, p + 1 };
                return;
            }
            if (kind == LineEndByte) {
                pos_ = p;
                c_ = c;
                newline();
                p = pos_;
                while (p < end && byte_kinds[(unsigned char)data[p]] == SpaceByte)
                    ++p;
                continue;
            }
            if (kind == PairByte) {
                // '=', ':' and '.': alone, or doubled as "==" and "::"; ".."
                // and a number starting with '.' go the long way.
                int second = p + 1 < end ? (unsigned char)data[p + 1] : end_of_input;
                if (second == c) {
                    if (c != '.') {
                        pos_ = p + 2;
                        t = Token { c == '=' ? TK_eq : TK_label, p, p + 2 };
                        return;
                    }
                } else if (c != '.' || !is_digit(second)) {
                    pos_ = p + 1;
                    t = Token { c, p, p + 1 };
                    return;
                }
            } else if (kind == QuoteByte) {
                string_into(t, p);
                return;
            } else if (kind == DigitByte) {
                pos_ = p;
                c_ = c;
                number_into(t, p);
                return;
            }
            pos_ = p;
            c_ = c;
            scan_slow_into(t);
            return;
        }
    }

    // Out of the common path, which then needs no room for a token of its own
    // and, with every call in last place, keeps nothing across a call.
    [[gnu::noinline]] void scan_slow_into(Token& t) { t = scan_slow(); }

    // A name ending less than eight bytes before the end of the text, whose
    // bytes are not read eight at a time; pos_ is already past it.
    [[gnu::noinline]] void name_into(Token& t, std::size_t start)
    {
        std::size_t length = pos_ - start;
        int kind = keyword_of(text_.data() + start, length, text_.size() - start);
        t = Token { kind, start, pos_ };
        if (kind == TK_continue)
            replace(start, length, "break   ");
    }

    // A string without escapes ends at its first quote of the same kind;
    // anything else is read by quoted_string.
    [[gnu::noinline]] void string_into(Token& t, std::size_t start)
    {
        const char* data = text_.data();
        std::size_t const end = text_.size();
        unsigned char quote = (unsigned char)data[start];
        std::size_t stop = quote == '"' ? find_first_of_bytes<'"', '\\', '\n', '\r'>(data, start + 1, end)
                                        : find_first_of_bytes<'\'', '\\', '\n', '\r'>(data, start + 1, end);
        if (stop == end || (unsigned char)data[stop] != quote) {
            pos_ = start;
            c_ = quote;
            t = scan_slow();
            return;
        }
        pos_ = stop + 1;
        t = Token { TK_string, start, stop + 1 };
    }
    [[gnu::noinline]] void number_into(Token& t, std::size_t start) { t = number(start); }

    // Every token and every run of space or comment, starting at pos_; scan()
    // takes the common ones itself and leaves the rest to this.
    Token scan_slow()
    {
        for (;;) {
            std::size_t start = pos_;
            if (is_ident(c_)) {
                if (is_digit(c_))
                    return number(start);
                const char* data = text_.data();
                std::size_t end = text_.size();
                std::size_t p = pos_ + 1;
                while (p < end && name_bytes[(unsigned char)data[p]])
                    ++p;
                pos_ = p;
                c_ = p < end ? byte(p) : end_of_input;
                std::size_t length = p - start;
                int kind = keyword_of(data + start, length, end - start);
                Token t = make(kind, start);
                if (kind == TK_continue)
                    replace(start, length, "break   ");
                return t;
            }
            switch (c_) {
            case '\n':
            case '\r':
                newline();
                // The next line's indentation, without another turn.
                skip_while([](unsigned char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; });
                continue;
            case ' ':
            case '\t':
            case '\v':
            case '\f':
                skip_while([](unsigned char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; });
                continue;
            case '-':
                if (advance() != '-')
                    return make('-', start);
                advance();
                if (c_ == '[') {
                    long level = skip_equals();
                    if (level >= 0) {
                        long_bracket(level, true, start);
                        continue;
                    }
                }
                skip_until<'\n', '\r'>();
                continue;
            case '/':
                if (peek() == '/') {
                    advance();
                    advance();
                    // "--[" would open a long comment where "//[" does not.
                    replace(start, 2, c_ == '[' ? "-- " : "--");
                    skip_until<'\n', '\r'>();
                    continue;
                }
                if (peek() == '*') {
                    block_comment(start);
                    continue;
                }
                advance();
                return make('/', start);
            case '[': {
                long level = skip_equals();
                if (level >= 0) {
                    long_bracket(level, false, start);
                    return make(TK_string, start);
                }
                if (level == -1)
                    return make('[', start);
                lexical_failure("délimiteur de chaîne longue invalide", start, false);
            }
            case '=':
                if (advance() != '=')
                    return make('=', start);
                advance();
                return make(TK_eq, start);
            case '<':
                if (advance() != '=')
                    return make('<', start);
                advance();
                return make(TK_le, start);
            case '>':
                if (advance() != '=')
                    return make('>', start);
                advance();
                return make(TK_ge, start);
            case '~':
                if (advance() != '=')
                    return make('~', start);
                advance();
                return make(TK_ne, start);
            case '!':
                if (advance() != '=') {
                    replace(start, 1, "not ");
                    return make(TK_not, start);
                }
                advance();
                replace(start, 2, "~=");
                return make(TK_ne, start);
            case '&':
                if (advance() != '&')
                    return make('&', start);
                advance();
                replace(start, 2, " and ");
                return make(TK_and, start);
            case '|':
                if (advance() != '|')
                    return make('|', start);
                advance();
                replace(start, 2, " or ");
                return make(TK_or, start);
            case ':':
                if (advance() != ':')
                    return make(':', start);
                advance();
                return make(TK_label, start);
            case '"':
            case '\'':
                quoted_string(start);
                return make(TK_string, start);
            case '.':
                if (advance() == '.') {
                    if (advance() == '.') {
                        advance();
                        return make(TK_dots, start);
                    }
                    return make(TK_concat, start);
                }
                if (!is_digit(c_))
                    return make('.', start);
                return number(start);
            case end_of_input:
                return make(TK_eof, start);
            default: {
                int c = c_;
                advance();
                return make(c, start);
            }
            }
        }
    }
};

enum class Exp { Void,
    Constant,
    String,
    Local,
    Upvalue,
    Global,
    Indexed,
    Call,
    Other };

struct ExpDesc {
    Exp kind = Exp::Void;
    std::uint32_t name = 0; // of a global
    std::size_t string_start = 0; // of a string constant's token
    std::size_t string_end = 0;
};

enum VarKind : std::uint8_t { Local,
    Goto,
    Label };

struct VarInfo {
    std::uint32_t name;
    VarKind kind;
    bool is_continue;
    std::uint32_t slot;
    std::uint64_t line; // where a goto or break is reported when unresolved
    std::uint64_t jump_line; // the line of a goto's jump
};

enum ScopeFlags : std::uint8_t { ScopeLoop = 1,
    ScopeBreak = 2,
    ScopeGotoLabel = 4 };

struct Block {
    Block* prev = nullptr;
    std::size_t vstart = 0;
    std::uint32_t active = 0;
    std::uint8_t flags = 0;
};

struct Function {
    Function* prev = nullptr;
    Block* block = nullptr;
    std::uint32_t active = 0; // active local variables
    std::size_t active_base = 0; // where this function's slots start in the slot map
    std::size_t vbase = 0;
    std::uint64_t line_defined = 0;
    bool vararg = false;
    // Indexes into the variable stack, which holds fewer than 2^16 entries;
    // a function has at most max_upvalues of them, so no allocation.
    std::array<std::uint32_t, max_upvalues> upvalues;
    std::uint32_t upvalue_count = 0;
};

struct Priority {
    std::uint8_t left = 0; // 0: not a binary operator
    std::uint8_t right = 0;
};

constexpr std::uint32_t unary_priority = 8;

// Every token's priority as a binary operator, looked up in one step.
constexpr std::array<Priority, TK_none + 1> binary_priorities = [] {
    std::array<Priority, TK_none + 1> table {};
    table['+'] = table['-'] = { 6, 6 };
    table['*'] = table['/'] = table['%'] = { 7, 7 };
    table['^'] = { 10, 9 };
    table[TK_concat] = { 5, 4 };
    table[TK_eq] = table[TK_ne] = table['<'] = table[TK_le] = table['>'] = table[TK_ge] = { 3, 3 };
    table[TK_and] = { 2, 2 };
    table[TK_or] = { 1, 1 };
    return table;
}();

// What a parse grows as it goes, kept from one file to the next by the thread
// that checks them: a file then costs no allocation once the first files
// have grown it.
struct ParserMemory {
    Names names;
    std::vector<VarInfo> vstack;
    std::vector<std::size_t> slots;
    std::vector<std::uint32_t> bindings;

    void reset()
    {
        names.reset();
        vstack.clear();
        slots.clear();
        bindings.clear();
    }

    // What one huge file grew is not kept for the files after it: the
    // thread may live long (a pool's, the editor's).
    void trim()
    {
        constexpr std::size_t kept_entries = 1u << 16;
        if (names.capacity() > kept_entries)
            names = Names();
        if (vstack.capacity() > kept_entries)
            std::vector<VarInfo>().swap(vstack);
        if (slots.capacity() > kept_entries)
            std::vector<std::size_t>().swap(slots);
        if (bindings.capacity() > kept_entries)
            std::vector<std::uint32_t>().swap(bindings);
    }
};

class Parser {
public:
    Parser(std::string_view text, ParserMemory& memory)
        : names_((memory.reset(), memory.names))
        , lex_(text, nullptr)
        , include_name_(names_.intern("include"))
        , add_cs_lua_file_name_(names_.intern("AddCSLuaFile"))
        , vstack_(memory.vstack)
        , slots_(memory.slots)
        , bindings_(memory.bindings)
    {
    }

    std::vector<IncludeCall> includes;

    void parse()
    {
        Function main;
        main.vararg = true;
        open_function(main);
        Block block;
        scope_begin(block, 0);
        lex_.next();
        chunk();
        if (lex_.token.kind != TK_eof)
            expected(TK_eof);
        close_function(main);
    }

private:
    Names& names_;
    Lexer lex_;
    std::uint32_t include_name_;
    std::uint32_t add_cs_lua_file_name_;
    Function* fs_ = nullptr;
    int level_ = 0;
    std::vector<VarInfo>& vstack_;
    std::vector<std::size_t>& slots_;
    std::vector<std::uint32_t>& bindings_;

    int tok() const { return lex_.token.kind; }

    [[noreturn, gnu::noinline, gnu::cold]] void fail_at_token(std::string message) const
    {
        lex_.fail_near(std::move(message), lex_.token.start, lex_.near_token(lex_.token));
    }

    [[noreturn]] void fail_plain(std::string message, std::uint64_t line) const
    {
        throw Failure { line, std::nullopt, std::move(message) };
    }

    static std::string quoted_token(int token)
    {
        if (token < 256)
            return "'" + std::string(1, char(token)) + "'";
        return "'" + std::string(token_text(token)) + "'";
    }

    [[noreturn, gnu::noinline, gnu::cold]] void expected(int token) const { fail_at_token(quoted_token(token) + " attendu"); }

    void check(int token)
    {
        if (tok() != token)
            expected(token);
        lex_.next();
    }

    bool optional_token(int token)
    {
        if (tok() != token)
            return false;
        lex_.next();
        return true;
    }

    void match(int what, int who, std::uint64_t line)
    {
        if (!optional_token(what))
            unmatched(what, who, line);
    }

    // The failures are out of line: the paths that succeed keep fewer
    // registers and less code.
    [[noreturn, gnu::noinline, gnu::cold]] void unmatched(int what, int who, std::uint64_t line) const
    {
        if (line == lex_.line)
            expected(what);
        fail_at_token(quoted_token(what) + " attendu (pour fermer " + quoted_token(who) + " à la ligne " + std::to_string(line) + ")");
    }

    void level_begin()
    {
        if (++level_ >= max_syntax_levels)
            too_deep();
    }

    [[noreturn, gnu::noinline, gnu::cold]] void too_deep() const
    {
        fail_plain("trop de niveaux d’imbrication syntaxique", lex_.line);
    }
    void level_end() { --level_; }

    struct LevelScope {
        Parser& parser;
        explicit LevelScope(Parser& p)
            : parser(p)
        {
            parser.level_begin();
        }
        ~LevelScope() { parser.level_end(); }
    };

    static std::string function_label(const Function& function)
    {
        if (function.line_defined == 0)
            return "la fonction principale";
        return "la fonction de la ligne " + std::to_string(function.line_defined);
    }

    void check_limit(std::uint64_t value, std::uint64_t limit, std::string_view what) const
    {
        if (value >= limit)
            over_limit(*fs_, limit, what);
    }

    [[noreturn, gnu::noinline, gnu::cold]] void over_limit(const Function& function, std::uint64_t limit, std::string_view what) const
    {
        fail_plain(function_label(function) + " a plus de " + std::to_string(limit) + " " + std::string(what), lex_.line);
    }

    std::size_t push_variable(VarInfo info)
    {
        if (vstack_.size() >= max_variable_stack)
            too_many_variables();
        vstack_.push_back(info);
        return vstack_.size() - 1;
    }

    [[noreturn, gnu::noinline, gnu::cold]] void too_many_variables() const
    {
        fail_plain("le morceau a plus de " + std::to_string(max_variable_stack) + " variables locales", lex_.line);
    }

    void new_variable(std::uint32_t n, std::uint32_t name)
    {
        check_limit(fs_->active + n, max_local_variables, "variables locales");
        std::size_t index = push_variable({ name, Local, false, 0, lex_.line, 0 });
        std::size_t slot = fs_->active_base + fs_->active + n;
        if (slots_.size() <= slot)
            slots_.resize(slot + 1);
        slots_[slot] = index;
    }

    void add_variables(std::uint32_t count)
    {
        for (std::uint32_t i = 0; i < count; ++i)
            bind(variable_at(fs_->active + i).name, 1);
        fs_->active += count;
    }

    // How many active locals carry each name, across every open function: a
    // name none carries is a global at once, without walking the locals of
    // each enclosing function (most names a file uses are globals).
    void bind(std::uint32_t name, int delta)
    {
        if (name >= hidden_name)
            return;
        if (name >= bindings_.size())
            bindings_.resize(std::size_t(name) + 1 + bindings_.size() / 2);
        bindings_[name] += delta;
    }

    VarInfo& variable_at(std::uint32_t slot) { return vstack_[slots_[fs_->active_base + slot]]; }

    std::uint32_t name_token()
    {
        if (tok() != TK_name && tok() != TK_goto)
            expected(TK_name);
        std::size_t start = lex_.token.start;
        std::uint32_t name = names_.intern(lex_.text().data() + start, lex_.token.end - start, lex_.text().size() - start);
        lex_.next();
        return name;
    }

    // A name whose text does not matter (a field or a method): not interned.
    void skip_name_token()
    {
        if (tok() != TK_name && tok() != TK_goto)
            expected(TK_name);
        lex_.next();
    }

    void open_function(Function& function)
    {
        function.prev = fs_;
        function.vbase = vstack_.size();
        function.active_base = fs_ ? fs_->active_base + fs_->active : 0;
        fs_ = &function;
    }

    void close_function(Function& function)
    {
        scope_end();
        vstack_.resize(function.vbase);
        fs_ = function.prev;
    }

    void scope_begin(Block& block, std::uint8_t flags)
    {
        block.active = fs_->active;
        block.flags = flags;
        block.vstart = vstack_.size();
        block.prev = fs_->block;
        fs_->block = &block;
    }

    void scope_end()
    {
        Block* block = fs_->block;
        fs_->block = block->prev;
        for (std::uint32_t slot = block->active; slot < fs_->active; ++slot)
            bind(variable_at(slot).name, -1);
        fs_->active = block->active;
        if (block->flags & ScopeBreak) {
            if (block->flags & ScopeLoop) {
                std::size_t index = push_variable({ break_name, Label, false, fs_->active, lex_.line, 0 });
                resolve_gotos(*block, index);
                vstack_.pop_back();
            } else {
                fix_up_gotos(*block);
                return;
            }
        }
        if (block->flags & ScopeGotoLabel)
            fix_up_gotos(*block);
    }

    // Pending gotos of the block towards a label just defined.
    void resolve_gotos(const Block& block, std::size_t label_index)
    {
        VarInfo const label = vstack_[label_index];
        for (std::size_t i = block.vstart; i < label_index; ++i) {
            VarInfo& go = vstack_[i];
            if (go.kind != Goto || go.name != label.name)
                continue;
            if (go.slot < label.slot) {
                fail_plain("<goto " + name_text(go.name) + "> entre dans la portée de la variable locale '"
                        + name_text(variable_at(go.slot).name) + "'",
                    go.jump_line);
            }
            go.name = invalid_name;
        }
    }

    // At the end of a block: its labels go out of scope, and gotos still
    // pending move to the enclosing block (or fail at a function's end).
    void fix_up_gotos(const Block& block)
    {
        for (std::size_t i = block.vstart; i < vstack_.size(); ++i) {
            VarInfo& entry = vstack_[i];
            std::uint32_t name = entry.name;
            if (name == invalid_name)
                continue;
            if (entry.kind == Label) {
                entry.name = invalid_name;
                for (std::size_t j = i + 1; j < vstack_.size(); ++j)
                    if (vstack_[j].name == name && vstack_[j].kind == Goto)
                        vstack_[j].name = invalid_name;
            } else if (entry.kind == Goto) {
                if (block.prev) {
                    block.prev->flags |= name == break_name ? ScopeBreak : ScopeGotoLabel;
                    entry.slot = block.active;
                } else if (name == break_name) {
                    fail_plain(entry.is_continue ? "aucune boucle à poursuivre avec 'continue'" : "aucune boucle à interrompre", entry.jump_line);
                } else {
                    fail_plain("étiquette '" + name_text(name) + "' non définie", entry.jump_line);
                }
            }
        }
    }

    std::string name_text(std::uint32_t name) const { return std::string(names_.text(name)); }

    std::optional<std::size_t> find_label(std::uint32_t name) const
    {
        for (std::size_t i = fs_->block->vstart; i < vstack_.size(); ++i)
            if (vstack_[i].name == name && vstack_[i].kind == Label)
                return i;
        return std::nullopt;
    }

    static bool block_ends(int token)
    {
        return token == TK_else || token == TK_elseif || token == TK_end || token == TK_until || token == TK_eof;
    }

    // ---- Statements ----

    void chunk()
    {
        LevelScope level(*this);
        bool is_last = false;
        while (!is_last && !block_ends(tok())) {
            is_last = statement();
            optional_token(';');
        }
    }

    void block()
    {
        Block block;
        scope_begin(block, 0);
        chunk();
        scope_end();
    }

    bool statement()
    {
        std::uint64_t line = lex_.line;
        switch (tok()) {
        case TK_if:
            if_statement(line);
            return false;
        case TK_while:
            while_statement(line);
            return false;
        case TK_do:
            lex_.next();
            block();
            match(TK_end, TK_do, line);
            return false;
        case TK_for:
            for_statement(line);
            return false;
        case TK_repeat:
            repeat_statement(line);
            return false;
        case TK_function:
            function_statement(line);
            return false;
        case TK_local:
            lex_.next();
            local_statement();
            return false;
        case TK_return:
            return_statement();
            return true;
        case TK_break:
        case TK_continue: {
            bool is_continue = tok() == TK_continue;
            lex_.next();
            fs_->block->flags |= ScopeBreak;
            push_variable({ break_name, Goto, is_continue, fs_->active, lex_.line, lex_.last_line });
            return true;
        }
        case TK_label:
            label_statement();
            return false;
        case TK_goto:
            if (lex_.look_ahead() == TK_name) {
                lex_.next();
                goto_statement();
                return false;
            }
            break;
        default:
            break;
        }
        call_or_assignment();
        return false;
    }

    void label_statement()
    {
        lex_.next();
        std::uint32_t name = name_token();
        if (find_label(name))
            fail_plain("étiquette '" + name_text(name) + "' déjà définie", lex_.line);
        fs_->block->flags |= ScopeGotoLabel;
        std::size_t index = push_variable({ name, Label, false, fs_->active, lex_.line, 0 });
        check(TK_label);
        while (tok() == TK_label) {
            LevelScope level(*this);
            label_statement();
        }
        // A label at the end of its block is outside the scope of its locals.
        if (block_ends(tok()) && tok() != TK_until)
            vstack_[index].slot = fs_->block->active;
        resolve_gotos(*fs_->block, index);
    }

    void goto_statement()
    {
        std::uint32_t name = name_token();
        fs_->block->flags |= ScopeGotoLabel;
        push_variable({ name, Goto, false, fs_->active, lex_.line, lex_.last_line });
    }

    void if_statement(std::uint64_t line)
    {
        do {
            lex_.next();
            expression();
            check(TK_then);
            block();
        } while (tok() == TK_elseif);
        if (tok() == TK_else) {
            lex_.next();
            block();
        }
        match(TK_end, TK_if, line);
    }

    void while_statement(std::uint64_t line)
    {
        lex_.next();
        expression();
        Block loop;
        scope_begin(loop, ScopeLoop);
        check(TK_do);
        block();
        match(TK_end, TK_while, line);
        scope_end();
    }

    void repeat_statement(std::uint64_t line)
    {
        Block loop;
        Block inner;
        scope_begin(loop, ScopeLoop);
        scope_begin(inner, 0);
        lex_.next();
        chunk();
        match(TK_until, TK_repeat, line);
        expression(); // still sees the body's locals
        scope_end();
        scope_end();
    }

    void for_statement(std::uint64_t line)
    {
        Block loop;
        scope_begin(loop, ScopeLoop);
        lex_.next();
        std::uint32_t first = name_token();
        if (tok() == '=') {
            new_variable(0, hidden_name);
            new_variable(1, hidden_name);
            new_variable(2, hidden_name);
            new_variable(3, first);
            check('=');
            expression();
            check(',');
            expression();
            if (optional_token(','))
                expression();
            for_body(1);
        } else if (tok() == ',' || tok() == TK_in) {
            std::uint32_t count = 0;
            new_variable(count++, hidden_name);
            new_variable(count++, hidden_name);
            new_variable(count++, hidden_name);
            new_variable(count++, first);
            while (optional_token(','))
                new_variable(count++, name_token());
            check(TK_in);
            expression_list();
            for_body(count - 3);
        } else {
            fail_at_token("'=' ou 'in' attendu");
        }
        match(TK_end, TK_for, line);
        scope_end();
    }

    void for_body(std::uint32_t visible)
    {
        add_variables(3);
        check(TK_do);
        Block inner;
        scope_begin(inner, 0);
        add_variables(visible);
        block();
        scope_end();
    }

    void function_statement(std::uint64_t line)
    {
        lex_.next();
        ExpDesc name;
        variable(name);
        bool needs_self = false;
        while (tok() == '.')
            field(name);
        if (tok() == ':') {
            needs_self = true;
            field(name);
        }
        function_body(needs_self, line);
    }

    void local_statement()
    {
        if (optional_token(TK_function)) {
            new_variable(0, name_token());
            add_variables(1);
            function_body(false, lex_.line);
            return;
        }
        std::uint32_t count = 0;
        do
            new_variable(count++, name_token());
        while (optional_token(','));
        if (optional_token('='))
            expression_list();
        add_variables(count);
    }

    void return_statement()
    {
        lex_.next();
        if (!block_ends(tok()) && tok() != ';')
            expression_list();
    }

    void call_or_assignment()
    {
        ExpDesc target;
        suffixed_expression(target);
        // A call stands alone; anything else starts an assignment.
        if (target.kind != Exp::Call)
            assignment(target, 1);
    }

    static bool is_assignable(const ExpDesc& e)
    {
        return e.kind == Exp::Local || e.kind == Exp::Upvalue || e.kind == Exp::Global || e.kind == Exp::Indexed;
    }

    void assignment(const ExpDesc& target, std::uint32_t count)
    {
        // The targets are read in a loop rather than by recursion; LuaJIT's
        // recursion shows only in this limit.
        ExpDesc current = target;
        for (;;) {
            if (!is_assignable(current))
                fail_at_token("erreur de syntaxe");
            if (!optional_token(','))
                break;
            suffixed_expression(current);
            if (std::uint64_t(level_) + count >= max_syntax_levels)
                over_limit(*fs_, max_syntax_levels, "noms de variables");
            ++count;
        }
        check('=');
        expression_list();
    }

    void function_body(bool needs_self, std::uint64_t line)
    {
        Function function;
        open_function(function);
        Block block;
        scope_begin(block, 0);
        function.line_defined = line;
        parameters(needs_self);
        chunk();
        if (tok() != TK_end)
            match(TK_end, TK_function, line);
        close_function(function);
        lex_.next();
    }

    void parameters(bool needs_self)
    {
        check('(');
        std::uint32_t count = 0;
        if (needs_self)
            new_variable(count++, names_self());
        if (tok() != ')') {
            do {
                if (tok() == TK_name || tok() == TK_goto) {
                    new_variable(count++, name_token());
                } else if (tok() == TK_dots) {
                    lex_.next();
                    fs_->vararg = true;
                    break;
                } else {
                    fail_at_token("<nom> ou '...' attendu");
                }
            } while (optional_token(','));
        }
        add_variables(count);
        check(')');
    }

    std::uint32_t names_self() { return names_.intern("self"); }

    // ---- Expressions ----

    void expression_list()
    {
        ExpDesc e;
        expression(e);
        while (optional_token(','))
            expression(e);
    }

    std::size_t expression_list_count(ExpDesc& last)
    {
        std::size_t count = 1;
        expression(last);
        while (optional_token(',')) {
            expression(last);
            ++count;
        }
        return count;
    }

    void expression()
    {
        ExpDesc e;
        expression(e);
    }

    void expression(ExpDesc& e) { binary(e, 0); }

    // Returns the binary operator left unconsumed (a left priority of 0 when
    // none is).
    Priority binary(ExpDesc& e, std::uint32_t limit)
    {
        LevelScope level(*this);
        switch (tok()) {
        case TK_not:
        case '-':
        case '#':
            lex_.next();
            binary(e, unary_priority);
            e.kind = Exp::Other;
            break;
        default:
            simple(e);
            break;
        }
        Priority op = binary_priorities[tok()];
        while (op.left > limit) {
            lex_.next();
            ExpDesc right;
            op = binary(right, op.right);
            e.kind = Exp::Other;
        }
        return op;
    }

    void simple(ExpDesc& e)
    {
        switch (tok()) {
        case TK_number:
        case TK_nil:
        case TK_true:
        case TK_false:
            e.kind = Exp::Constant;
            break;
        case TK_string:
            e.kind = Exp::String;
            e.string_start = lex_.token.start;
            e.string_end = lex_.token.end;
            break;
        case TK_dots:
            if (!fs_->vararg)
                fail_at_token("impossible d’utiliser '...' hors d’une fonction variadique");
            e.kind = Exp::Other;
            break;
        case '{':
            table(e);
            return;
        case TK_function:
            lex_.next();
            function_body(false, lex_.line);
            e.kind = Exp::Other;
            return;
        default:
            suffixed_expression(e);
            return;
        }
        lex_.next();
    }

    void suffixed_expression(ExpDesc& e)
    {
        if (tok() == '(') {
            std::uint64_t line = lex_.line;
            lex_.next();
            expression(e);
            match(')', '(', line);
            e.kind = Exp::Other;
        } else if (tok() == TK_name || tok() == TK_goto) {
            variable(e);
        } else {
            fail_at_token("symbole inattendu");
        }
        bool first_suffix = true;
        for (;;) {
            switch (tok()) {
            case '.':
                field(e);
                break;
            case '[':
                lex_.next();
                expression();
                check(']');
                e.kind = Exp::Indexed;
                break;
            case ':':
                lex_.next();
                skip_name_token();
                arguments(e, std::nullopt);
                break;
            case '(':
            case TK_string:
            case '{': {
                std::optional<IncludeKind> include;
                if (first_suffix && e.kind == Exp::Global) {
                    if (e.name == include_name_)
                        include = IncludeKind::Include;
                    else if (e.name == add_cs_lua_file_name_)
                        include = IncludeKind::AddCSLuaFile;
                }
                arguments(e, include);
                break;
            }
            default:
                return;
            }
            first_suffix = false;
        }
    }

    void field(ExpDesc& e)
    {
        lex_.next();
        skip_name_token();
        e.kind = Exp::Indexed;
    }

    void arguments(ExpDesc& e, std::optional<IncludeKind> include)
    {
        std::uint64_t line = lex_.line;
        std::uint64_t call_line = line;
        std::optional<std::pair<std::size_t, std::size_t>> literal;
        if (tok() == '(') {
            if (line != lex_.last_line)
                fail_at_token("syntaxe ambiguë (appel de fonction ou nouvelle instruction)");
            lex_.next();
            if (tok() != ')') {
                ExpDesc last;
                std::size_t count = expression_list_count(last);
                if (count == 1 && last.kind == Exp::String)
                    literal = std::pair(last.string_start, last.string_end);
            }
            match(')', '(', line);
        } else if (tok() == '{') {
            ExpDesc table_expression;
            table(table_expression);
        } else if (tok() == TK_string) {
            literal = std::pair(lex_.token.start, lex_.token.end);
            lex_.next();
        } else {
            fail_at_token("arguments de fonction attendus");
        }
        if (include && literal)
            includes.push_back({ *include, string_value(lex_.text().substr(literal->first, literal->second - literal->first)), call_line });
        e.kind = Exp::Call;
    }

    void table(ExpDesc& e)
    {
        std::uint64_t line = lex_.line;
        check('{');
        while (tok() != '}') {
            if (tok() == '[') {
                lex_.next();
                expression();
                check(']');
                check('=');
            } else if ((tok() == TK_name || tok() == TK_goto) && lex_.look_ahead() == '=') {
                skip_name_token();
                check('=');
            }
            expression();
            if (!optional_token(',') && !optional_token(';'))
                break;
        }
        match('}', '{', line);
        e.kind = Exp::Other;
    }

    void variable(ExpDesc& e)
    {
        // A name is resolved for two reasons only: a function over its
        // upvalue limit, and include or AddCSLuaFile called as globals. The
        // upvalues of a function are locals of the functions around it, all
        // active when it opens: with no more of those than the limit, no
        // function here can pass it, and any other name is left as it is.
        if (fs_->active_base <= max_upvalues && (tok() == TK_name || tok() == TK_goto) && !may_name_include(lex_.token)) {
            lex_.next();
            e.kind = Exp::Global;
            e.name = invalid_name;
            return;
        }
        std::uint32_t name = name_token();
        e.kind = name < bindings_.size() && bindings_[name] ? lookup(fs_, name).first : Exp::Global;
        e.name = name;
    }

    // Whether a name token spells include or AddCSLuaFile: most names have
    // neither length and are told apart without reading them.
    bool may_name_include(const Token& t) const
    {
        std::size_t length = t.end - t.start;
        if (length != 7 && length != 12) [[likely]]
            return false;
        std::string_view text = lex_.text().substr(t.start, length);
        return text == "include" || text == "AddCSLuaFile";
    }

    // LuaJIT's resolution of a name: a local of this function, an upvalue
    // taken from an enclosing one, or a global.
    std::pair<Exp, std::size_t> lookup(Function* function, std::uint32_t name)
    {
        if (!function)
            return { Exp::Global, 0 };
        for (std::uint32_t slot = function->active; slot-- > 0;) {
            std::size_t index = slots_[function->active_base + slot];
            if (vstack_[index].name == name)
                return { Exp::Local, index };
        }
        auto outer = lookup(function->prev, name);
        if (outer.first == Exp::Global)
            return outer;
        auto upvalues = std::span(function->upvalues).first(function->upvalue_count);
        if (std::ranges::find(upvalues, std::uint32_t(outer.second)) == upvalues.end()) {
            if (function->upvalue_count >= max_upvalues)
                over_limit(*function, max_upvalues, "upvalues");
            function->upvalues[function->upvalue_count++] = std::uint32_t(outer.second);
        }
        return { Exp::Upvalue, outer.second };
    }

    // The value of a string literal used as a path: quoted strings with
    // their simple escapes, long strings as written.
    static std::string string_value(std::string_view literal)
    {
        if (literal.starts_with('[')) {
            std::size_t open = literal.find('[', 1);
            std::string_view body = literal.substr(open + 1, literal.size() - 2 * (open + 1));
            if (body.starts_with("\r\n") || body.starts_with("\n\r"))
                body.remove_prefix(2);
            else if (body.starts_with('\n') || body.starts_with('\r'))
                body.remove_prefix(1);
            return std::string(body);
        }
        std::string value;
        std::string_view body = literal.substr(1, literal.size() - 2);
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '\\' && i + 1 < body.size()) {
                char escaped = body[++i];
                value += escaped == 'n' ? '\n' : escaped == 't' ? '\t'
                                                                : escaped;
            } else {
                value += body[i];
            }
        }
        return value;
    }
};

// Offset of the start of the line holding `offset`.
std::size_t line_start_before(std::string_view text, std::size_t offset)
{
    while (offset > 0 && !is_line_end((unsigned char)text[offset - 1]))
        --offset;
    return offset;
}

// The line number (LuaJIT's count) of an offset, found by counting line ends
// up to it; only used once, for the error.
std::uint64_t line_of_offset(std::string_view text, std::size_t offset)
{
    std::uint64_t line = 1;
    std::size_t i = 0;
    while (i < offset && i < text.size()) {
        char c = text[i];
        if (c == '\n' || c == '\r') {
            ++i;
            if (i < text.size() && (text[i] == '\n' || text[i] == '\r') && text[i] != c)
                ++i;
            ++line;
        } else {
            ++i;
        }
    }
    return line;
}

}

SyntaxCheck check_glua_syntax(std::string_view text)
{
    SyntaxCheck result;
    thread_local ParserMemory memory;
    Parser parser(text, memory);
    try {
        parser.parse();
    } catch (const Failure& failure) {
        SyntaxError error { failure.line, std::nullopt, failure.message };
        if (failure.offset && *failure.offset <= text.size() && line_of_offset(text, *failure.offset) == failure.line) {
            std::size_t start = line_start_before(text, *failure.offset);
            error.column = text::code_point_count(text::lossy_utf8(text.substr(start, *failure.offset - start))) + 1;
        }
        result.error = std::move(error);
    }
    result.includes = std::move(parser.includes);
    memory.trim();
    return result;
}

std::string map_glua_to_lua(std::string_view text)
{
    std::vector<Replacement> replacements;
    Lexer lexer(text, &replacements);
    try {
        do
            lexer.next();
        while (lexer.token.kind != TK_eof);
    } catch (const Failure&) {
        // The rest is copied as it is, so that Lua meets the same error.
    }
    std::ranges::sort(replacements, {}, &Replacement::offset);
    std::string mapped;
    mapped.reserve(text.size() + text.size() / 16);
    std::size_t copied = 0;
    for (auto const& replacement : replacements) {
        if (replacement.offset < copied)
            continue;
        mapped.append(text.substr(copied, replacement.offset - copied));
        mapped.append(replacement.text);
        copied = replacement.offset + replacement.length;
    }
    mapped.append(text.substr(std::min(copied, text.size())));
    return mapped;
}

std::string_view line_text(std::string_view text, std::uint64_t line)
{
    std::uint64_t current = 1;
    std::size_t i = 0;
    while (current < line) {
        while (i < text.size() && text[i] != '\n' && text[i] != '\r')
            ++i;
        if (i >= text.size())
            return {};
        char c = text[i++];
        if (i < text.size() && (text[i] == '\n' || text[i] == '\r') && text[i] != c)
            ++i;
        ++current;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r')
        ++end;
    return text.substr(i, end - i);
}

}
