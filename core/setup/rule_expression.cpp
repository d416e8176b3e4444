#include "setup/rule_expression.h"

#include "foundation/text_reading.h"
#include "platform/unicode.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace QuarloCore::RuleExpression {

namespace {

constexpr std::size_t maxLength = 16 * 1024;
constexpr int maxDepth = 64;

struct Unreadable {};

// Kleene's three values: false, unknown, true.
enum class Truth { no, maybe, yes };

Truth negated(Truth value) { return value == Truth::yes ? Truth::no : value == Truth::no ? Truth::yes : Truth::maybe; }
Truth both(Truth a, Truth b) { return std::min(a, b); }
Truth either(Truth a, Truth b) { return std::max(a, b); }
Truth exactlyOne(Truth a, Truth b) {
    if (a == Truth::maybe || b == Truth::maybe) return Truth::maybe;
    return a != b ? Truth::yes : Truth::no;
}
Truth truthOf(bool value) { return value ? Truth::yes : Truth::no; }

// The rules language maps the case of ASCII letters only (asciiLowercased).
std::string asciiUppercased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A value met while evaluating: a field that the host does not fix (`unknown`), a text known
// whole or only by its beginning (`open`), a truth value, or a literal that is no text
// (a number, an address, a range, a named list).
struct Value {
    enum class Kind { unknown, text, truth, other };
    Kind kind = Kind::unknown;
    std::string text;
    bool open = false;
    Truth truth = Truth::maybe;
    // Whether the value depends on the request's host.
    bool hostBearing = false;

    static Value unknown(bool hostBearing = false) { return {Kind::unknown, {}, false, Truth::maybe, hostBearing}; }
    static Value known(std::string text, bool open = false, bool hostBearing = false) {
        return {Kind::text, std::move(text), open, Truth::maybe, hostBearing};
    }
    static Value of(Truth truth, bool hostBearing = false) { return {Kind::truth, {}, false, truth, hostBearing}; }
    static Value other() { return {Kind::other, {}, false, Truth::maybe, false}; }
};

bool isWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool isBareStart(char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == ':' || c == '$'; }
bool isBareChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '/' || c == '_' || c == '-' ||
           c == '$';
}

// Whether `pattern` (`*` any run of characters, `\*` and `\\` themselves) matches the text, or
// for an open text, some text that begins with it (maybe) or every one (yes).
Truth wildcardMatch(const std::string& pattern, const std::string& text, bool open) {
    struct Item {
        bool star;
        char c;
    };
    std::vector<Item> items;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '*') {
            items.push_back({true, 0});
        } else if (pattern[i] == '\\') {
            if (i + 1 >= pattern.size() || (pattern[i + 1] != '*' && pattern[i + 1] != '\\')) throw Unreadable{};
            items.push_back({false, pattern[++i]});
        } else {
            items.push_back({false, pattern[i]});
        }
    }
    const std::size_t n = items.size();
    std::vector<bool> states(n + 1, false);
    const auto close = [&](std::vector<bool>& set) {
        for (std::size_t i = 0; i < n; ++i)
            if (set[i] && items[i].star) set[i + 1] = true;
    };
    states[0] = true;
    close(states);
    for (const char c : text) {
        std::vector<bool> next(n + 1, false);
        for (std::size_t i = 0; i < n; ++i) {
            if (!states[i]) continue;
            if (items[i].star)
                next[i] = true;
            else if (items[i].c == c)
                next[i + 1] = true;
        }
        close(next);
        states = std::move(next);
    }
    if (!open) return truthOf(states[n]);
    bool any = false;
    for (std::size_t i = 0; i <= n; ++i) {
        if (!states[i]) continue;
        any = true;
        bool onlyStars = true;
        for (std::size_t j = i; j < n; ++j) onlyStars = onlyStars && items[j].star;
        if (onlyStars) return Truth::yes;
    }
    return any ? Truth::maybe : Truth::no;
}

// Whether the pattern matches somewhere in the text, or for an open text, in the texts that
// begin with it.
Truth regexMatch(const std::string& pattern, const std::string& text, bool open) {
    try {
        const RegularExpression expression(utf16FromUTF8(pattern));
        if (!open) return truthOf(!expression.matches(utf16FromUTF8(text)).empty());
        const std::optional<bool> matched = expression.matchesAfterPrefix(utf16FromUTF8(text));
        return matched ? truthOf(*matched) : Truth::maybe;
    } catch (const std::exception&) {
        throw Unreadable{};
    }
}

class Evaluator {
public:
    Evaluator(std::string_view text, std::string_view host) : text_(text), host_(host) {}

    Truth run() {
        const Value value = disjunction();
        skipSpace();
        if (pos_ != text_.size()) throw Unreadable{};
        return truth(value);
    }

private:
    std::string_view text_;
    std::string host_;
    std::size_t pos_ = 0;
    int depth_ = 0;

    struct Nesting {
        explicit Nesting(int& depth) : depth(depth) {
            if (++depth > maxDepth) throw Unreadable{};
        }
        ~Nesting() { --depth; }
        int& depth;
    };

    void skipSpace() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    bool symbol(std::string_view symbol) {
        skipSpace();
        if (text_.substr(pos_, symbol.size()) != symbol) return false;
        pos_ += symbol.size();
        return true;
    }
    void expect(std::string_view what) {
        if (!symbol(what)) throw Unreadable{};
    }
    std::string_view peekWord() {
        skipSpace();
        if (pos_ >= text_.size() || !isWordStart(text_[pos_])) return {};
        std::size_t end = pos_;
        while (end < text_.size() && isWordChar(text_[end])) ++end;
        return text_.substr(pos_, end - pos_);
    }
    bool word(std::string_view word) {
        if (peekWord() != word) return false;
        pos_ += word.size();
        return true;
    }

    static Truth truth(const Value& value) {
        switch (value.kind) {
        case Value::Kind::truth: return value.truth;
        case Value::Kind::unknown: return Truth::maybe;
        default: throw Unreadable{};
        }
    }

    // or, ||  <  xor, ^^  <  and, &&  <  not, !
    Value disjunction() { return chain("or", "||", &Evaluator::exclusive, either); }
    Value exclusive() { return chain("xor", "^^", &Evaluator::conjunction, exactlyOne); }
    Value conjunction() { return chain("and", "&&", &Evaluator::negation, both); }
    Value chain(std::string_view name, std::string_view symbolic, Value (Evaluator::*next)(),
                Truth (*combine)(Truth, Truth)) {
        Value value = (this->*next)();
        while (word(name) || symbol(symbolic)) {
            const Value right = (this->*next)();
            value = Value::of(combine(truth(value), truth(right)), value.hostBearing || right.hostBearing);
        }
        return value;
    }
    Value negation() {
        const Nesting nesting(depth_);
        skipSpace();
        if (word("not") || (text_.substr(pos_, 2) != "!=" && symbol("!"))) {
            const Value value = negation();
            return Value::of(negated(truth(value)), value.hostBearing);
        }
        if (symbol("(")) {
            Value value = disjunction();
            expect(")");
            return value;
        }
        const Value left = operand();
        return comparison(left);
    }

    std::optional<std::string> stringLiteral() {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == '"') {
            ++pos_;
            std::string value;
            for (;;) {
                if (pos_ >= text_.size()) throw Unreadable{};
                const char c = text_[pos_++];
                if (c == '"') return value;
                if (c != '\\') {
                    value += c;
                    continue;
                }
                if (pos_ >= text_.size()) throw Unreadable{};
                const char escaped = text_[pos_++];
                if (escaped == '"' || escaped == '\\') {
                    value += escaped;
                } else if (escaped == 'x' && pos_ + 2 <= text_.size() &&
                           std::isxdigit(static_cast<unsigned char>(text_[pos_])) &&
                           std::isxdigit(static_cast<unsigned char>(text_[pos_ + 1]))) {
                    value += static_cast<char>(std::stoi(std::string(text_.substr(pos_, 2)), nullptr, 16));
                    pos_ += 2;
                } else {
                    throw Unreadable{};
                }
            }
        }
        // r"…" and r#"…"#, with as many # on either side.
        if (pos_ + 1 < text_.size() && text_[pos_] == 'r' && (text_[pos_ + 1] == '"' || text_[pos_ + 1] == '#')) {
            std::size_t at = pos_ + 1;
            std::size_t hashes = 0;
            while (at < text_.size() && text_[at] == '#') ++hashes, ++at;
            if (at >= text_.size() || text_[at] != '"') return std::nullopt;
            const std::string closing = "\"" + std::string(hashes, '#');
            const std::size_t end = text_.find(closing, at + 1);
            if (end == std::string_view::npos) throw Unreadable{};
            std::string value(text_.substr(at + 1, end - at - 1));
            pos_ = end + closing.size();
            return value;
        }
        return std::nullopt;
    }

    std::optional<std::string> bareLiteral() {
        skipSpace();
        if (pos_ >= text_.size()) return std::nullopt;
        const bool negative =
            text_[pos_] == '-' && pos_ + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_ + 1]));
        if (!negative && !isBareStart(text_[pos_])) return std::nullopt;
        const std::size_t start = pos_;
        if (negative) ++pos_;
        while (pos_ < text_.size() && isBareChar(text_[pos_])) ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    // A literal on the right of an operator.
    Value literal() {
        if (auto text = stringLiteral()) return Value::known(*std::move(text));
        if (bareLiteral()) return Value::other();
        if (word("true")) return Value::of(Truth::yes);
        if (word("false")) return Value::of(Truth::no);
        throw Unreadable{};
    }

    Value field(std::string_view name) {
        const std::string lower = asciiLowercased(name);
        const std::string_view plain =
            std::string_view(lower).starts_with("raw.") ? std::string_view(lower).substr(4) : std::string_view(lower);
        if (plain == "http.host") return Value::known(host_, false, true);
        if (plain == "http.request.full_uri") return Value::known("https://" + host_ + "/", true, true);
        if (plain == "http.request.uri" || plain == "http.request.uri.path") return Value::known("/", true);
        return Value::unknown();
    }

    Value operand() {
        if (auto text = stringLiteral()) return Value::known(*std::move(text));
        if (bareLiteral()) return Value::other();
        const std::string_view name = peekWord();
        if (name.empty()) throw Unreadable{};
        pos_ += name.size();
        if (name == "true") return Value::of(Truth::yes);
        if (name == "false") return Value::of(Truth::no);
        Value value = symbol("(") ? call(name) : field(name);
        // Indexes of maps and arrays: what they hold is not known here.
        while (symbol("[")) {
            if (!stringLiteral() && !bareLiteral() && !symbol("*")) throw Unreadable{};
            expect("]");
            if (value.hostBearing) throw Unreadable{};
            value = Value::unknown();
        }
        return value;
    }

    Value call(std::string_view name) {
        std::vector<Value> arguments;
        if (!symbol(")")) {
            do arguments.push_back(disjunction());
            while (symbol(","));
            expect(")");
        }
        const std::string function = asciiLowercased(name);
        if (function == "lower" || function == "upper") {
            if (arguments.size() != 1) throw Unreadable{};
            const Value& argument = arguments.front();
            if (argument.kind == Value::Kind::unknown) return argument;
            if (argument.kind != Value::Kind::text) throw Unreadable{};
            return Value::known(function == "lower" ? asciiLowercased(argument.text) : asciiUppercased(argument.text),
                                argument.open, argument.hostBearing);
        }
        if (function == "starts_with" || function == "ends_with") {
            if (arguments.size() != 2) throw Unreadable{};
            const Value& subject = arguments[0];
            const Value& part = arguments[1];
            if (part.kind != Value::Kind::text || part.open || part.hostBearing) throw Unreadable{};
            if (subject.kind == Value::Kind::unknown) return Value::of(Truth::maybe, subject.hostBearing);
            if (subject.kind != Value::Kind::text) throw Unreadable{};
            return Value::of(function == "starts_with" ? startsWith(subject, part.text) : endsWith(subject, part.text),
                             subject.hostBearing);
        }
        // Any other function of what the host fixes is beyond this reading; of other fields
        // its value is as unknown as they are.
        for (const auto& argument : arguments)
            if (argument.hostBearing) throw Unreadable{};
        return Value::unknown();
    }

    static Truth startsWith(const Value& subject, const std::string& part) {
        if (!subject.open || part.size() <= subject.text.size()) return truthOf(subject.text.starts_with(part));
        return part.starts_with(subject.text) ? Truth::maybe : Truth::no;
    }
    static Truth endsWith(const Value& subject, const std::string& part) {
        if (subject.open) return Truth::maybe;
        return truthOf(subject.text.ends_with(part));
    }
    static Truth equals(const Value& subject, const std::string& text) {
        if (!subject.open) return truthOf(subject.text == text);
        return text.starts_with(subject.text) ? Truth::maybe : Truth::no;
    }

    std::optional<std::string> comparisonOperator() {
        skipSpace();
        for (std::string_view symbolic : {"==", "!=", "<=", ">=", "<", ">", "~"})
            if (symbol(symbolic)) return std::string(symbolic);
        const std::string_view name = peekWord();
        for (std::string_view named : {"eq", "ne", "lt", "le", "gt", "ge", "contains", "matches", "in", "wildcard"})
            if (name == named) {
                pos_ += name.size();
                return std::string(named);
            }
        if (name == "strict") {
            pos_ += name.size();
            if (!word("wildcard")) throw Unreadable{};
            return "strict wildcard";
        }
        return std::nullopt;
    }

    // The set of `in`: texts and other literals in braces, or a named list.
    std::optional<std::vector<std::string>> set() {
        if (!symbol("{")) {
            if (bareLiteral()) return std::nullopt;
            throw Unreadable{};
        }
        std::vector<std::string> texts;
        while (!symbol("}")) {
            if (auto text = stringLiteral())
                texts.push_back(*std::move(text));
            else if (!bareLiteral())
                throw Unreadable{};
        }
        return texts;
    }

    Value comparison(const Value& left) {
        const auto op = comparisonOperator();
        if (!op) return left;
        if (*op == "in") {
            const auto members = set();
            if (left.kind == Value::Kind::unknown) return Value::of(Truth::maybe, left.hostBearing);
            if (left.kind != Value::Kind::text) throw Unreadable{};
            // What a named list holds is not known here: of the host, that is no reading.
            if (!members) {
                if (left.hostBearing) throw Unreadable{};
                return Value::of(Truth::maybe);
            }
            Truth found = Truth::no;
            for (const auto& member : *members) found = either(found, equals(left, member));
            return Value::of(found, left.hostBearing);
        }
        const Value right = literal();
        if (left.kind == Value::Kind::unknown) return Value::of(Truth::maybe, left.hostBearing);
        if (left.kind == Value::Kind::truth) {
            if (right.kind != Value::Kind::truth || (*op != "eq" && *op != "==" && *op != "ne" && *op != "!="))
                throw Unreadable{};
            const Truth same = left.truth == Truth::maybe ? Truth::maybe : truthOf(left.truth == right.truth);
            return Value::of(*op == "eq" || *op == "==" ? same : negated(same), left.hostBearing);
        }
        if (left.kind != Value::Kind::text || right.kind != Value::Kind::text) throw Unreadable{};
        return Value::of(compareTexts(left, *op, right.text), left.hostBearing);
    }

    static Truth compareTexts(const Value& left, const std::string& op, const std::string& text) {
        if (op == "eq" || op == "==") return equals(left, text);
        if (op == "ne" || op == "!=") return negated(equals(left, text));
        if (op == "contains") {
            if (left.text.find(text) != std::string::npos) return Truth::yes;
            return left.open ? Truth::maybe : Truth::no;
        }
        if (op == "wildcard") return wildcardMatch(asciiLowercased(text), asciiLowercased(left.text), left.open);
        if (op == "strict wildcard") return wildcardMatch(text, left.text, left.open);
        if (op == "matches" || op == "~") return regexMatch(text, left.text, left.open);
        // Orders of texts.
        if (left.open) return Truth::maybe;
        if (op == "lt" || op == "<") return truthOf(left.text < text);
        if (op == "le" || op == "<=") return truthOf(left.text <= text);
        if (op == "gt" || op == ">") return truthOf(left.text > text);
        return truthOf(left.text >= text);
    }
};

} // namespace

Outcome forHost(std::string_view expression, std::string_view host) {
    if (expression.size() > maxLength) return Outcome::unreadable;
    try {
        switch (Evaluator(expression, host).run()) {
        case Truth::no: return Outcome::never;
        case Truth::maybe: return Outcome::sometimes;
        case Truth::yes: return Outcome::always;
        }
    } catch (const Unreadable&) {}
    return Outcome::unreadable;
}

} // namespace QuarloCore::RuleExpression
