/*
 * Turns effect text into a run-time effect that drives a graphics device. CreateEffect runs three
 * stages in order: Tokenizer::Run splits the text into tokens, Parser::Run builds a ParsedEffect
 * of parameters and techniques made of passes, and the Effect constructor plus Prepare give each
 * parameter its storage and compile each pass's shader program. Parameters marked shared take
 * their storage from an EffectPool table keyed by name, so effects joined to one pool read and
 * write the same values. Handles given to callers point at EffectItem records inside the effect
 * and are checked for owner and kind on every call. Drawing follows Begin, then BeginPass,
 * CommitChanges and EndPass for each pass, then End; Begin can save the device states the
 * technique will change, and End puts them back.
 */
#include "Platform/Effect.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <strings.h>
#include <vector>

namespace Platform {

// --- Values and the pool ---------------------------------------------------------

namespace {

// Storage for one parameter's value. Sixteen floats hold the largest type, float4x4, and texture
// is used only by Object-class parameters.
struct ParameterValue {
    float data[16] = {};
    GraphicsPtr<IBaseTexture> texture;
};

} // namespace

// Pool table mapping each shared parameter name to its type, its shape and the one value object
// that every effect in the pool uses for that name.
struct SharedParameterTable {
    struct Entry {
        ParameterType type;
        ParameterClass parameterClass;
        int rows, columns;
        std::shared_ptr<ParameterValue> value;
    };
    // Keyed by the exact, case-sensitive parameter name.
    std::map<std::string, Entry> entries;
};

// The table is created with the pool and owned by it.
EffectPool::EffectPool() : m_table(std::make_unique<SharedParameterTable>())
{
}
EffectPool::~EffectPool() = default;

HRESULT CreateEffectPool(GraphicsPtr<EffectPool>& pool)
{
    pool = GraphicsPtr<EffectPool>::Adopt(new EffectPool());
    return S_OK;
}

// What an EffectHandle points to. owner is the Effect that made the record, so a handle from
// another effect is refused, and index selects a parameter or a technique by declaration order.
struct EffectItem {
    enum Kind { Parameter, Technique, Pass };
    const void* owner = nullptr;
    Kind kind = Parameter;
    int index = 0;
    int pass = 0;
};

namespace {

// --- Tokens --------------------------------------------------------------------------

struct Token {
    // Code is the raw text between %{ and %}. A successful Run always ends the list with one End
    // token.
    enum Kind { Word, Number, Punct, Code, End };
    Kind kind = End;
    std::string text;
    // Line on which the token starts, counted from 1.
    int line = 1;
};

// Case-insensitive comparison. Keywords, type names, state names and semantics match in any case,
// but parameter and technique names are compared exactly elsewhere.
bool SameWord(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

bool IsWordStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsWordChar(char c)
{
    return IsWordStart(c) || IsDigit(c);
}

// Reads a number as the effect format writes it, independent of the locale.
bool ParseNumber(const std::string& text, double& value)
{
    // Works on a copy with at most one leading sign removed. For example "-0x10" becomes 16, then
    // -16, and "+2.5" becomes 2.5.
    std::string body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        negative = body[0] == '-';
        body.erase(0, 1);
    }
    // Hex is taken only when digits follow "0x" and the value fits 32 bits. For example
    // "0xFF00FF00" gives 4278255360, so hex colours pass the Integer and Color range check later.
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        std::uint64_t integer = 0;
        const char* end = body.data() + body.size();
        auto [ptr, ec] = std::from_chars(body.data() + 2, end, integer, 16);
        if (ec != std::errc() || ptr != end || integer > 0xFFFFFFFFull)
            return false;
        value = negative ? -static_cast<double>(integer) : static_cast<double>(integer);
        return true;
    }
    // Drops a trailing f suffix, as in "0.5f". Hex never reaches this line, so the final F digit
    // of "0x1F" is kept.
    if (!body.empty() && (body.back() == 'f' || body.back() == 'F'))
        body.pop_back();
    if (body.empty())
        return false;
    const char* end = body.data() + body.size();
    // from_chars reads the C format whatever the current locale is. The whole remaining text must
    // be used up, so "1.5x" or "1..2" fails.
    auto [ptr, ec] = std::from_chars(body.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return false;
    if (negative)
        value = -value;
    return true;
}

// Rejects magnitudes that a later cast to float could not hold, for example 1e39.
bool FitsFloat(double value)
{
    return std::fabs(value) <= std::numeric_limits<float>::max();
}

// Splits effect text into tokens and tracks the line number. It stops at the first error.
class Tokenizer {
public:
    Tokenizer(const char* text, std::size_t size) : m_text(text), m_size(size) {}

    // On success the tokens end with an End token carrying the last line. On failure it returns
    // false with the line and message, and tokens may hold what was read before the error.
    bool Run(std::vector<Token>& tokens, int& errorLine, std::string& error)
    {
        while (true) {
            SkipSpaceAndComments();
            if (!m_error.empty())
                break;
            Token token;
            token.line = m_line;
            if (m_pos >= m_size) {
                tokens.push_back(token);
                return true;
            }
            const char c = m_text[m_pos];
            // Program text is copied verbatim as one Code token up to the first "%}". Nothing
            // inside it is tokenized, so comments and braces within it are kept.
            if (c == '%' && Peek(1) == '{') {
                const std::size_t start = m_pos + 2;
                std::size_t end = start;
                // Scans for the first "%}". If the text ends first, the block is unterminated.
                while (end + 1 < m_size && !(m_text[end] == '%' && m_text[end + 1] == '}'))
                    ++end;
                if (end + 1 >= m_size) {
                    m_error = "program text without its closing %}";
                    break;
                }
                token.kind = Token::Code;
                token.text.assign(m_text + start, end - start);
                for (std::size_t i = start; i < end; ++i)
                    m_line += m_text[i] == '\n';
                // Newlines inside the block were counted above, so tokens after it report correct
                // lines. This skips past the closing "%}".
                m_pos = end + 2;
            } else if (IsWordStart(c)) {
                token.kind = Token::Word;
                while (m_pos < m_size && IsWordChar(m_text[m_pos]))
                    token.text += m_text[m_pos++];
            } else if (IsDigit(c) || c == '.' || ((c == '-' || c == '+') && (IsDigit(Peek(1)) || Peek(1) == '.'))) {
                // Numbers start with a digit, a '.', or a sign directly followed by a digit or
                // '.', so "-1" is one token. Word characters and dots are taken greedily, which
                // keeps "1.5f" and "0x1F" whole and leaves validity to ParseNumber. A sign is
                // taken only after e or E in a token without x, so "1e-3" is one token, while
                // "0x1E-2" splits into "0x1E" and "-2".
                token.kind = Token::Number;
                token.text += m_text[m_pos++];
                while (m_pos < m_size) {
                    const char d = m_text[m_pos];
                    const char previous = token.text.back();
                    const bool exponentSign = (d == '-' || d == '+') && (previous == 'e' || previous == 'E') &&
                                              token.text.find_first_of("xX") == std::string::npos;
                    if (IsWordChar(d) || d == '.' || exponentSign)
                        token.text += m_text[m_pos++];
                    else
                        break;
                }
            } else if (std::string("{}[]();,=<>:").find(c) != std::string::npos) {
                // Single-character punctuation. Any character outside these sets, such as '*' or
                // '"', ends tokenizing with an error.
                token.kind = Token::Punct;
                token.text = c;
                ++m_pos;
            } else {
                m_error = std::string("unexpected character '") + c + "'";
                break;
            }
            tokens.push_back(token);
        }
        // Reached only by a break on an error. The line reported is where scanning stopped.
        errorLine = m_line;
        error = m_error;
        return false;
    }

private:
    // Returns '\0' past the end, which none of the callers' tests match.
    char Peek(std::size_t ahead) const { return m_pos + ahead < m_size ? m_text[m_pos + ahead] : '\0'; }

    void SkipSpaceAndComments()
    {
        while (m_pos < m_size) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (c == '/' && Peek(1) == '/') {
                // Stops on the newline without consuming it, so the next loop turn counts the
                // line.
                while (m_pos < m_size && m_text[m_pos] != '\n')
                    ++m_pos;
            } else if (c == '/' && Peek(1) == '*') {
                m_pos += 2;
                // Newlines inside a block comment still advance the line count.
                while (m_pos < m_size && !(m_text[m_pos] == '*' && Peek(1) == '/')) {
                    m_line += m_text[m_pos] == '\n';
                    ++m_pos;
                }
                if (m_pos >= m_size) {
                    m_error = "comment without its closing */";
                    return;
                }
                m_pos += 2;
            } else {
                return;
            }
        }
    }

    const char* m_text;
    std::size_t m_size;
    std::size_t m_pos = 0;
    int m_line = 1;
    std::string m_error;
};

// --- The parsed effect -----------------------------------------------------------------

enum class Target { Render, Stage, Sampler, Texture };

// One state setting inside a pass. Float states keep their value as the 32-bit pattern of the
// float, and index is used by every target except Render.
struct Assignment {
    Target target = Target::Render;
    int index = 0;           // stage or sampler
    std::uint32_t state = 0; // RenderState, StageState or SamplerState
    std::uint32_t value = 0;
    int parameter = -1; // Texture: the texture parameter bound
};

// line is the line of the pass name. codeLine is the line of the first program assignment and is
// used in compile errors. ParsePass ensures vertexCode and fragmentCode are either both empty or
// both set.
struct ParsedPass {
    std::string name;
    std::vector<Assignment> assignments;
    std::string vertexCode, fragmentCode;
    int line = 0;
    int codeLine = 0;
};

struct ParsedTechnique {
    std::string name;
    std::vector<ParsedPass> passes;
};

struct ParsedParameter {
    // Only the first rows*columns entries are set from the initializer; the rest stay zero.
    ParameterDesc desc;
    float initial[16] = {};
};

struct ParsedEffect {
    std::vector<ParsedParameter> parameters;
    std::vector<ParsedTechnique> techniques;
};

struct TypeInfo {
    const char* word;
    ParameterClass parameterClass;
    ParameterType type;
    int rows, columns;
};

// Recognised parameter type words, matched in any case. Object types have zero rows and columns,
// so ValueCount gives 0 for them.
const TypeInfo kTypes[] = {
    {"float", ParameterClass::Scalar, ParameterType::Float, 1, 1},
    {"float2", ParameterClass::Vector, ParameterType::Float, 1, 2},
    {"float3", ParameterClass::Vector, ParameterType::Float, 1, 3},
    {"float4", ParameterClass::Vector, ParameterType::Float, 1, 4},
    {"float4x4", ParameterClass::Matrix, ParameterType::Float, 4, 4},
    {"texture", ParameterClass::Object, ParameterType::Texture, 0, 0},
    {"texture2D", ParameterClass::Object, ParameterType::Texture2D, 0, 0},
    {"textureCUBE", ParameterClass::Object, ParameterType::TextureCube, 0, 0},
};

// For example, float4x4 gives 16, float3 gives 3 and texture gives 0.
int ValueCount(const ParameterDesc& desc)
{
    return desc.rows * desc.columns;
}

// Recursive-descent parser over the token list. The first failure stores "name(line): message",
// and every parse function returns false up the chain without trying to recover.
class Parser {
public:
    Parser(std::vector<Token> tokens, std::string name) : m_tokens(std::move(tokens)), m_name(std::move(name)) {}

    // Any top-level token other than the word technique starts a parameter declaration, so
    // parameters and techniques may interleave. A Texture assignment can only name parameters
    // declared before its technique.
    bool Run(ParsedEffect& effect)
    {
        while (Current().kind != Token::End) {
            if (IsWord("technique")) {
                if (!ParseTechnique(effect))
                    return false;
            } else if (!ParseParameter(effect)) {
                return false;
            }
        }
        if (effect.techniques.empty())
            return Fail(Current().line, "the effect has no technique");
        return true;
    }

    const std::string& Error() const { return m_error; }

private:
    // Stays in range because Advance never moves past the End token that ends every tokenizer
    // result.
    const Token& Current() const { return m_tokens[m_pos]; }
    void Advance()
    {
        if (Current().kind != Token::End)
            ++m_pos;
    }
    bool IsWord(const char* word) const { return Current().kind == Token::Word && SameWord(Current().text, word); }
    bool IsPunct(char c) const { return Current().kind == Token::Punct && Current().text[0] == c; }

    bool Fail(int line, const std::string& message)
    {
        m_error = m_name + "(" + std::to_string(line) + "): " + message;
        return false;
    }
    std::string Describe(const Token& token) const
    {
        switch (token.kind) {
        case Token::End:
            return "the end of the file";
        case Token::Code:
            return "program text";
        default:
            return "'" + token.text + "'";
        }
    }
    bool Expect(char c)
    {
        if (!IsPunct(c))
            return Fail(Current().line, std::string("'") + c + "' expected before " + Describe(Current()));
        Advance();
        return true;
    }
    bool ExpectName(std::string& name, const char* what)
    {
        if (Current().kind != Token::Word)
            return Fail(Current().line, std::string(what) + " expected before " + Describe(Current()));
        name = Current().text;
        Advance();
        return true;
    }

    bool ParseParameter(ParsedEffect& effect)
    {
        ParsedParameter parameter;
        const int line = Current().line;
        // Optional shared prefix before the type.
        if (IsWord("shared")) {
            parameter.desc.shared = true;
            Advance();
        }
        if (Current().kind != Token::Word)
            return Fail(line, "a parameter or technique expected before " + Describe(Current()));
        const TypeInfo* type = nullptr;
        // At most one entry matches, because the type words differ even ignoring case.
        for (const TypeInfo& candidate : kTypes) {
            if (SameWord(Current().text, candidate.word))
                type = &candidate;
        }
        if (!type)
            return Fail(Current().line, "unknown parameter type '" + Current().text + "'");
        Advance();
        parameter.desc.parameterClass = type->parameterClass;
        parameter.desc.type = type->type;
        parameter.desc.rows = type->rows;
        parameter.desc.columns = type->columns;
        if (!ExpectName(parameter.desc.name, "a parameter name"))
            return false;
        // Names are checked against earlier parameters only, case-sensitively, so "Color" and
        // "color" may both exist.
        for (const ParsedParameter& other : effect.parameters) {
            if (other.desc.name == parameter.desc.name)
                return Fail(line, "parameter '" + parameter.desc.name + "' declared twice");
        }
        // Optional ": SEMANTIC" after the name.
        if (IsPunct(':')) {
            Advance();
            if (!ExpectName(parameter.desc.semantic, "a semantic"))
                return false;
        }
        if (IsPunct('=')) {
            Advance();
            if (!ParseInitial(parameter))
                return false;
        }
        if (!Expect(';'))
            return false;
        effect.parameters.push_back(parameter);
        return true;
    }

    // Accepts one bare number or a brace list separated by commas, and the count must equal
    // rows*columns. For example float3 = {1, 2, 3} is accepted, while float3 = 1 fails with "takes
    // 3 values". Only a float scalar can take a bare number, and a comma must be followed by
    // another number.
    bool ParseInitial(ParsedParameter& parameter)
    {
        const int line = Current().line;
        const int wanted = ValueCount(parameter.desc);
        if (wanted == 0)
            return Fail(line, "a texture parameter takes no initial value");
        std::vector<double> numbers;
        const bool list = IsPunct('{');
        if (list)
            Advance();
        while (true) {
            double value = 0;
            // Each value must be a Number token that parses and fits a float.
            if (Current().kind != Token::Number || !ParseNumber(Current().text, value) || !FitsFloat(value))
                return Fail(Current().line, "a number expected before " + Describe(Current()));
            numbers.push_back(value);
            Advance();
            if (!list || !IsPunct(','))
                break;
            Advance();
        }
        if (list && !Expect('}'))
            return false;
        if (static_cast<int>(numbers.size()) != wanted)
            return Fail(line, "'" + parameter.desc.name + "' takes " + std::to_string(wanted) + " values");
        for (int i = 0; i < wanted; ++i)
            parameter.initial[i] = static_cast<float>(numbers[static_cast<std::size_t>(i)]);
        return true;
    }

    // Reads technique NAME { pass ... } and requires at least one pass.
    bool ParseTechnique(ParsedEffect& effect)
    {
        Advance(); // "technique"
        ParsedTechnique technique;
        const int line = Current().line;
        if (!ExpectName(technique.name, "a technique name") || !Expect('{'))
            return false;
        // End of file is neither '}' nor pass, so a missing brace is reported as "'pass' expected
        // before the end of the file".
        while (!IsPunct('}')) {
            if (!IsWord("pass"))
                return Fail(Current().line, "'pass' expected before " + Describe(Current()));
            if (!ParsePass(effect, technique))
                return false;
        }
        // Consumes the closing brace of the technique.
        Advance();
        if (technique.passes.empty())
            return Fail(line, "technique '" + technique.name + "' has no pass");
        effect.techniques.push_back(std::move(technique));
        return true;
    }

    // Reads pass NAME { assignments } and appends the pass to the technique.
    bool ParsePass(const ParsedEffect& effect, ParsedTechnique& technique)
    {
        Advance(); // "pass"
        ParsedPass pass;
        pass.line = Current().line;
        if (!ExpectName(pass.name, "a pass name") || !Expect('{'))
            return false;
        while (!IsPunct('}')) {
            if (Current().kind == Token::End)
                return Fail(Current().line, "'}' expected before the end of the file");
            if (!ParseAssignment(effect, pass))
                return false;
        }
        Advance();
        // A pass with neither program is allowed, leaving shaders to the device state, but a pass
        // with only one of the two is rejected.
        if (pass.vertexCode.empty() != pass.fragmentCode.empty())
            return Fail(pass.line, "pass '" + pass.name + "' needs both a vertex and a fragment program");
        technique.passes.push_back(std::move(pass));
        return true;
    }

    // Forms: VertexProgram or FragmentProgram = %{...%}; Texture[i] = <param>; RenderState =
    // value; StageState[i] = value; SamplerState[i] = value. Each form ends with ';'.
    bool ParseAssignment(const ParsedEffect& effect, ParsedPass& pass)
    {
        // A copy is taken before ExpectName advances, so error messages keep the line of the state
        // name.
        const Token stateToken = Current();
        std::string word;
        if (!ExpectName(word, "a state"))
            return false;
        const int line = stateToken.line;

        if (SameWord(word, "VertexProgram") || SameWord(word, "FragmentProgram")) {
            if (!Expect('='))
                return false;
            if (Current().kind != Token::Code)
                return Fail(Current().line, "program text in %{ %} expected");
            // A repeated program assignment replaces the earlier text.
            std::string& code = SameWord(word, "VertexProgram") ? pass.vertexCode : pass.fragmentCode;
            code = Current().text;
            if (code.find_first_not_of(" \t\r\n") == std::string::npos)
                return Fail(line, "empty program text");
            // Only the first program assignment sets codeLine.
            if (pass.codeLine == 0)
                pass.codeLine = line;
            Advance();
            return Expect(';');
        }

        Assignment assignment;
        StateValueKind kind = StateValueKind::Integer;
        RenderState renderState;
        StageState stageState;
        SamplerState samplerState;
        // Texture is tested before the state tables, so this word always means a texture binding.
        if (SameWord(word, "Texture")) {
            assignment.target = Target::Texture;
        } else if (FindRenderState(word, renderState)) {
            assignment.target = Target::Render;
            assignment.state = static_cast<std::uint32_t>(renderState);
            kind = RenderStateKind(renderState);
        } else if (FindStageState(word, stageState)) {
            assignment.target = Target::Stage;
            assignment.state = static_cast<std::uint32_t>(stageState);
            kind = StageStateKind(stageState);
        } else if (FindSamplerState(word, samplerState)) {
            assignment.target = Target::Sampler;
            assignment.state = static_cast<std::uint32_t>(samplerState);
            kind = SamplerStateKind(samplerState);
        } else {
            return Fail(line, "unknown state '" + word + "'");
        }

        // Render states take no index, and every other target needs one in [0,
        // kTextureStageCount). The range checks run before the int cast so the cast stays in
        // range, and the comparison with the cast rejects fractions such as 1.5.
        if (IsPunct('[')) {
            if (assignment.target == Target::Render)
                return Fail(line, "state '" + word + "' takes no index");
            Advance();
            double index = -1;
            if (Current().kind != Token::Number || !ParseNumber(Current().text, index) || index < 0 ||
                index >= kTextureStageCount || index != static_cast<int>(index))
                return Fail(Current().line,
                            "a stage index from 0 to " + std::to_string(kTextureStageCount - 1) + " expected");
            assignment.index = static_cast<int>(index);
            Advance();
            if (!Expect(']'))
                return false;
        } else if (assignment.target != Target::Render) {
            return Fail(line, "state '" + word + "' needs a stage index");
        }
        if (!Expect('='))
            return false;

        // The parameter named in <...> must already be declared and be Object-class. Names are
        // unique, so at most one index matches.
        if (assignment.target == Target::Texture) {
            std::string name;
            if (!Expect('<') || !ExpectName(name, "a parameter name") || !Expect('>'))
                return false;
            for (std::size_t i = 0; i < effect.parameters.size(); ++i) {
                if (effect.parameters[i].desc.name == name)
                    assignment.parameter = static_cast<int>(i);
            }
            if (assignment.parameter < 0)
                return Fail(line, "unknown parameter '" + name + "'");
            if (effect.parameters[static_cast<std::size_t>(assignment.parameter)].desc.parameterClass !=
                ParameterClass::Object)
                return Fail(line, "'" + name + "' is not a texture");
        } else if (!ParseStateValue(word, kind, assignment.value)) {
            return false;
        }
        pass.assignments.push_back(assignment);
        return Expect(';');
    }

    // A word is looked up among the named values for the state's kind. Numbers are converted by
    // kind: Float keeps the float's bits, Bool accepts only 0 or 1, and Integer or Color need a
    // whole number from 0 to 4294967295. For example 0xFFFFFFFF gives 4294967295, while 2.5 is
    // refused.
    bool ParseStateValue(const std::string& state, StateValueKind kind, std::uint32_t& value)
    {
        const Token token = Current();
        const std::string bad = "bad value " + Describe(token) + " for state '" + state + "'";
        if (token.kind == Token::Word) {
            if (!FindStateValue(kind, token.text, value))
                return Fail(token.line, bad);
            Advance();
            return true;
        }
        double number = 0;
        if (token.kind != Token::Number || !ParseNumber(token.text, number))
            return Fail(token.line, bad);
        switch (kind) {
        case StateValueKind::Float:
            if (!FitsFloat(number))
                return Fail(token.line, bad);
            value = FloatBits(static_cast<float>(number));
            break;
        case StateValueKind::Bool:
            if (number != 0 && number != 1)
                return Fail(token.line, bad);
            value = static_cast<std::uint32_t>(number);
            break;
        case StateValueKind::Integer:
        case StateValueKind::Color:
            // The range test runs before the cast to uint64, so the cast is defined. The cast back
            // then catches fractional values.
            if (number < 0 || number > 4294967295.0 ||
                number != static_cast<double>(static_cast<std::uint64_t>(number)))
                return Fail(token.line, bad);
            value = static_cast<std::uint32_t>(number);
            break;
        default:
            return Fail(token.line, bad); // named values only
        }
        Advance();
        return true;
    }

    std::vector<Token> m_tokens;
    std::size_t m_pos = 0;
    std::string m_name;
    std::string m_error;
};

// --- The effect at run time --------------------------------------------------------------

class Effect : public IEffect {
public:
    // Makes one EffectItem per parameter and per technique; their addresses are the handles. These
    // vectors are not resized after construction, so handles stay valid. m_programs gets one empty
    // slot per pass.
    Effect(IGraphicsDevice* device, ParsedEffect parsed, GraphicsPtr<EffectPool> pool)
        : m_device(device), m_pool(std::move(pool)), m_parsed(std::move(parsed))
    {
        for (std::size_t i = 0; i < m_parsed.parameters.size(); ++i)
            m_parameterItems.push_back({this, EffectItem::Parameter, static_cast<int>(i), 0});
        for (std::size_t t = 0; t < m_parsed.techniques.size(); ++t) {
            m_techniqueItems.push_back({this, EffectItem::Technique, static_cast<int>(t), 0});
            m_programs.emplace_back(m_parsed.techniques[t].passes.size());
        }
    }

    // Joins the pool and makes the programs; false with `errors` on failure.
    HRESULT Prepare(const std::string& name, std::string& errors)
    {
        // Fills m_values in declaration order so that handle indices and Assignment::parameter
        // index it directly. For a shared parameter with a pool, the first effect to declare the
        // name creates the value from its own initializer, and later effects reuse that value and
        // ignore theirs. Type, class and shape must match exactly, or Prepare fails. Without a
        // pool, a shared parameter gets private storage.
        for (const ParsedParameter& parameter : m_parsed.parameters) {
            std::shared_ptr<ParameterValue> value;
            if (parameter.desc.shared && m_pool) {
                auto& entries = m_pool->Table().entries;
                auto found = entries.find(parameter.desc.name);
                if (found == entries.end()) {
                    value = std::make_shared<ParameterValue>();
                    std::copy(std::begin(parameter.initial), std::end(parameter.initial), value->data);
                    entries[parameter.desc.name] = {parameter.desc.type, parameter.desc.parameterClass,
                                                    parameter.desc.rows, parameter.desc.columns, value};
                } else {
                    const auto& entry = found->second;
                    if (entry.type != parameter.desc.type || entry.parameterClass != parameter.desc.parameterClass ||
                        entry.rows != parameter.desc.rows || entry.columns != parameter.desc.columns) {
                        errors = name + ": shared parameter '" + parameter.desc.name + "' has another type in the pool";
                        return GFXERR_INVALIDDATA;
                    }
                    value = entry.value;
                }
            } else {
                value = std::make_shared<ParameterValue>();
                std::copy(std::begin(parameter.initial), std::end(parameter.initial), value->data);
            }
            m_values.push_back(std::move(value));
        }
        // Passes without program text keep a null program. The first compile failure stops and
        // reports the pass's codeLine.
        for (std::size_t t = 0; t < m_parsed.techniques.size(); ++t) {
            const ParsedTechnique& technique = m_parsed.techniques[t];
            for (std::size_t p = 0; p < technique.passes.size(); ++p) {
                const ParsedPass& pass = technique.passes[p];
                if (pass.vertexCode.empty())
                    continue;
                std::string reasons;
                const HRESULT hr =
                    m_device->CreateShaderProgram(pass.vertexCode, pass.fragmentCode, m_programs[t][p], reasons);
                if (FAILED(hr)) {
                    errors = name + "(" + std::to_string(pass.codeLine) + "): program of pass '" + pass.name +
                             "' does not compile: " + reasons;
                    return hr;
                }
            }
        }
        return S_OK;
    }

    HRESULT GetDesc(EffectDesc& desc) const override
    {
        desc.parameters = static_cast<int>(m_parsed.parameters.size());
        desc.techniques = static_cast<int>(m_parsed.techniques.size());
        return S_OK;
    }

    // Only top-level parameters exist, so any non-null parent yields null.
    EffectHandle GetParameter(EffectHandle parent, int index) const override
    {
        if (parent || index < 0 || index >= static_cast<int>(m_parameterItems.size()))
            return nullptr;
        return &m_parameterItems[static_cast<std::size_t>(index)];
    }

    EffectHandle GetParameterByName(EffectHandle parent, const std::string& name) const override
    {
        if (parent)
            return nullptr;
        for (std::size_t i = 0; i < m_parsed.parameters.size(); ++i) {
            if (m_parsed.parameters[i].desc.name == name)
                return &m_parameterItems[i];
        }
        return nullptr;
    }

    // Semantics match in any case and the first match wins. An empty query is refused, so
    // parameters without a semantic are never returned.
    EffectHandle GetParameterBySemantic(EffectHandle parent, const std::string& semantic) const override
    {
        if (parent || semantic.empty())
            return nullptr;
        for (std::size_t i = 0; i < m_parsed.parameters.size(); ++i) {
            if (SameWord(m_parsed.parameters[i].desc.semantic, semantic.c_str()))
                return &m_parameterItems[i];
        }
        return nullptr;
    }

    HRESULT GetParameterDesc(EffectHandle parameter, ParameterDesc& desc) const override
    {
        const ParsedParameter* found = ParameterOf(parameter);
        if (!found)
            return GFXERR_INVALIDCALL;
        desc = found->desc;
        return S_OK;
    }

    EffectHandle GetTechnique(int index) const override
    {
        if (index < 0 || index >= static_cast<int>(m_techniqueItems.size()))
            return nullptr;
        return &m_techniqueItems[static_cast<std::size_t>(index)];
    }

    // Names are compared exactly; the first match wins.
    EffectHandle GetTechniqueByName(const std::string& name) const override
    {
        for (std::size_t i = 0; i < m_parsed.techniques.size(); ++i) {
            if (m_parsed.techniques[i].name == name)
                return &m_techniqueItems[i];
        }
        return nullptr;
    }

    HRESULT GetTechniqueDesc(EffectHandle technique, TechniqueDesc& desc) const override
    {
        const int index = TechniqueIndex(technique);
        if (index < 0)
            return GFXERR_INVALIDCALL;
        desc.name = m_parsed.techniques[static_cast<std::size_t>(index)].name;
        desc.passes = static_cast<int>(m_parsed.techniques[static_cast<std::size_t>(index)].passes.size());
        return S_OK;
    }

    // Scans from the technique after previous, or from the first, and returns the first one that
    // validates. For example, with three techniques, previous set to #0, #1 failing and #2
    // passing, next becomes #2. It returns S_FALSE with next null when none remain.
    HRESULT FindNextValidTechnique(EffectHandle previous, EffectHandle& next) const override
    {
        next = nullptr;
        int start = 0;
        if (previous) {
            const int index = TechniqueIndex(previous);
            if (index < 0)
                return GFXERR_INVALIDCALL;
            start = index + 1;
        }
        for (int i = start; i < static_cast<int>(m_techniqueItems.size()); ++i) {
            if (SUCCEEDED(ValidateTechnique(&m_techniqueItems[static_cast<std::size_t>(i)]))) {
                next = &m_techniqueItems[static_cast<std::size_t>(i)];
                return S_OK;
            }
        }
        return S_FALSE;
    }

    // Checks only stage indices against the device caps: stage states against
    // maxTextureBlendStages, and sampler states and texture bindings against
    // maxSimultaneousTextures. Programs are not checked here.
    HRESULT ValidateTechnique(EffectHandle technique) const override
    {
        const int index = TechniqueIndex(technique);
        if (index < 0)
            return GFXERR_INVALIDCALL;
        DeviceCaps caps;
        m_device->GetDeviceCaps(caps);
        for (const ParsedPass& pass : m_parsed.techniques[static_cast<std::size_t>(index)].passes) {
            for (const Assignment& a : pass.assignments) {
                const int limit = a.target == Target::Stage ? caps.maxTextureBlendStages : caps.maxSimultaneousTextures;
                if (a.target != Target::Render && a.index >= limit)
                    return GFXERR_INVALIDCALL;
            }
        }
        return S_OK;
    }

    // The technique cannot change between Begin and End. Until it is set, m_technique is 0, and
    // Run guarantees a technique 0 exists.
    HRESULT SetTechnique(EffectHandle technique) override
    {
        if (m_begun)
            return GFXERR_INVALIDCALL;
        const int index = TechniqueIndex(technique);
        if (index < 0)
            return GFXERR_INVALIDCALL;
        m_technique = index;
        return S_OK;
    }

    EffectHandle GetCurrentTechnique() const override
    {
        return m_technique < 0 ? nullptr : &m_techniqueItems[static_cast<std::size_t>(m_technique)];
    }

    // Copies the 16 floats in the memory order of value.m. It works only for Matrix-class
    // parameters.
    HRESULT SetMatrix(EffectHandle parameter, const Matrix4& value) override
    {
        ParameterValue* target = ValueOf(parameter, ParameterClass::Matrix);
        if (!target)
            return GFXERR_INVALIDCALL;
        std::copy(&value.m[0][0], &value.m[0][0] + 16, target->data);
        return S_OK;
    }

    // Works for vector and scalar parameters and writes only rows*columns components. For example,
    // a float2 takes x and y, and a float takes x.
    HRESULT SetVector(EffectHandle parameter, const Vec4& value) override
    {
        ParameterValue* target = ValueOf(parameter, ParameterClass::Vector);
        if (!target)
            target = ValueOf(parameter, ParameterClass::Scalar);
        if (!target)
            return GFXERR_INVALIDCALL;
        const int count = ValueCount(ParameterOf(parameter)->desc);
        const float components[4] = {value.x, value.y, value.z, value.w};
        std::copy(components, components + count, target->data);
        return S_OK;
    }

    // Works only for scalar parameters, not one-component vectors.
    HRESULT SetFloat(EffectHandle parameter, float value) override
    {
        ParameterValue* target = ValueOf(parameter, ParameterClass::Scalar);
        if (!target)
            return GFXERR_INVALIDCALL;
        target->data[0] = value;
        return S_OK;
    }

    // Works for any Object-class parameter. On a shared parameter the new texture is seen by every
    // effect in the pool.
    HRESULT SetTexture(EffectHandle parameter, IBaseTexture* texture) override
    {
        ParameterValue* target = ValueOf(parameter, ParameterClass::Object);
        if (!target)
            return GFXERR_INVALIDCALL;
        target->texture = GraphicsPtr<IBaseTexture>(texture);
        return S_OK;
    }

    HRESULT GetMatrix(EffectHandle parameter, Matrix4& value) const override
    {
        const ParameterValue* source = ValueOf(parameter, ParameterClass::Matrix);
        if (!source)
            return GFXERR_INVALIDCALL;
        std::copy(source->data, source->data + 16, &value.m[0][0]);
        return S_OK;
    }

    // Always reads four floats. Components past rows*columns read as 0, because nothing here
    // writes past that count for these classes.
    HRESULT GetVector(EffectHandle parameter, Vec4& value) const override
    {
        const ParameterValue* source = ValueOf(parameter, ParameterClass::Vector);
        if (!source)
            source = ValueOf(parameter, ParameterClass::Scalar);
        if (!source)
            return GFXERR_INVALIDCALL;
        value = Vec4(source->data[0], source->data[1], source->data[2], source->data[3]);
        return S_OK;
    }

    HRESULT GetFloat(EffectHandle parameter, float& value) const override
    {
        const ParameterValue* source = ValueOf(parameter, ParameterClass::Scalar);
        if (!source)
            return GFXERR_INVALIDCALL;
        value = source->data[0];
        return S_OK;
    }

    HRESULT GetTexture(EffectHandle parameter, GraphicsPtr<IBaseTexture>& texture) const override
    {
        const ParameterValue* source = ValueOf(parameter, ParameterClass::Object);
        if (!source)
            return GFXERR_INVALIDCALL;
        texture = source->texture;
        return S_OK;
    }

    // Needs a current technique, no Begin already in progress and a device that is not lost. It
    // drops records from an earlier Begin, saves states unless DoNotSaveState is set, and reports
    // the pass count.
    HRESULT Begin(int& passes, std::uint32_t flags) override
    {
        passes = 0;
        if (m_begun || m_lost || m_technique < 0)
            return GFXERR_INVALIDCALL;
        m_saved.clear();
        m_savedTextures.clear();
        m_saveState = !(flags & EffectBeginFlags::DoNotSaveState);
        if (m_saveState)
            SaveState();
        m_begun = true;
        passes = static_cast<int>(Technique().passes.size());
        return S_OK;
    }

    // Only one pass may be open at a time. Render, stage and sampler states are applied in
    // declaration order, the program is switched, and CommitChanges then binds textures and
    // uniforms.
    HRESULT BeginPass(int pass) override
    {
        if (!m_begun || m_pass >= 0 || pass < 0 || pass >= static_cast<int>(Technique().passes.size()))
            return GFXERR_INVALIDCALL;
        m_pass = pass;
        const ParsedPass& parsed = Technique().passes[static_cast<std::size_t>(pass)];
        for (const Assignment& a : parsed.assignments) {
            switch (a.target) {
            case Target::Render:
                m_device->SetRenderState(static_cast<RenderState>(a.state), a.value);
                break;
            case Target::Stage:
                m_device->SetTextureStageState(a.index, static_cast<StageState>(a.state), a.value);
                break;
            case Target::Sampler:
                m_device->SetSamplerState(a.index, static_cast<SamplerState>(a.state), a.value);
                break;
            case Target::Texture:
                break; // with the other parameters, below
            }
        }
        // The program is set when the pass has one, or when the device holds one, so a pass
        // without programs clears a program left from before. A null program already on the device
        // is not set again.
        IShaderProgram* program = Program();
        if (program || m_device->GetShaderProgram())
            m_device->SetShaderProgram(program);
        return CommitChanges();
    }

    // Pushes the current parameter values into the open pass. Call it again after changing
    // parameters during a pass. Each bound texture goes to stage a.index and to the sampler
    // uniform named after its parameter.
    HRESULT CommitChanges() override
    {
        if (m_pass < 0)
            return GFXERR_INVALIDCALL;
        const ParsedPass& parsed = Technique().passes[static_cast<std::size_t>(m_pass)];
        IShaderProgram* program = Program();
        for (const Assignment& a : parsed.assignments) {
            if (a.target != Target::Texture)
                continue;
            // Uses m_values, so a texture set on a shared parameter through another effect is
            // bound here too.
            m_device->SetTexture(a.index, m_values[static_cast<std::size_t>(a.parameter)]->texture.Get());
            if (program)
                program->SetUniformSampler(m_parsed.parameters[static_cast<std::size_t>(a.parameter)].desc.name,
                                           a.index);
        }
        if (!program)
            return S_OK;
        for (std::size_t i = 0; i < m_parsed.parameters.size(); ++i) {
            const ParameterDesc& desc = m_parsed.parameters[i].desc;
            const float* data = m_values[i]->data;
            switch (desc.parameterClass) {
            case ParameterClass::Scalar:
                program->SetUniformFloat(desc.name, data[0]);
                break;
            case ParameterClass::Vector:
                program->SetUniformVector(desc.name, Vec4(data[0], data[1], data[2], data[3]));
                break;
            case ParameterClass::Matrix: {
                Matrix4 matrix;
                std::copy(data, data + 16, &matrix.m[0][0]);
                program->SetUniformMatrix(desc.name, matrix);
                break;
            }
            case ParameterClass::Object:
                break;
            }
        }
        return S_OK;
    }

    // Closes the pass only. States are restored by End, not here.
    HRESULT EndPass() override
    {
        if (m_pass < 0)
            return GFXERR_INVALIDCALL;
        m_pass = -1;
        return S_OK;
    }

    // Also closes a pass left open, and restores states only if Begin saved them.
    HRESULT End() override
    {
        if (!m_begun)
            return GFXERR_INVALIDCALL;
        m_pass = -1;
        m_begun = false;
        if (m_saveState)
            RestoreState();
        return S_OK;
    }

    // The lost flag only blocks Begin; programs and values are kept.
    HRESULT OnLostDevice() override
    {
        m_lost = true;
        return S_OK;
    }
    HRESULT OnResetDevice() override
    {
        m_lost = false;
        return S_OK;
    }
    bool IsLost() const override { return m_lost; }

private:
    struct SavedState {
        Target target;
        int index;
        std::uint32_t state;
        std::uint32_t value;
    };

    // Assumes m_technique is a valid index.
    const ParsedTechnique& Technique() const { return m_parsed.techniques[static_cast<std::size_t>(m_technique)]; }
    IShaderProgram* Program() const
    {
        // Needs an open pass (m_pass >= 0). Returns null for passes without program text.
        return m_programs[static_cast<std::size_t>(m_technique)][static_cast<std::size_t>(m_pass)].Get();
    }

    // Returns -1 for null, for another effect's handles and for parameter handles.
    int TechniqueIndex(EffectHandle handle) const
    {
        if (!handle || handle->owner != this || handle->kind != EffectItem::Technique)
            return -1;
        return handle->index;
    }
    const ParsedParameter* ParameterOf(EffectHandle handle) const
    {
        if (!handle || handle->owner != this || handle->kind != EffectItem::Parameter)
            return nullptr;
        return &m_parsed.parameters[static_cast<std::size_t>(handle->index)];
    }
    // Returns storage only for this effect's parameter of exactly the wanted class. The Set and
    // Get methods rely on this as their type check.
    ParameterValue* ValueOf(EffectHandle handle, ParameterClass wanted) const
    {
        const ParsedParameter* parameter = ParameterOf(handle);
        if (!parameter || parameter->desc.parameterClass != wanted)
            return nullptr;
        return m_values[static_cast<std::size_t>(handle->index)].get();
    }

    // Keeps what the technique's passes will change, once per state.
    void SaveState()
    {
        // Covers every pass of the technique, so End restores anything any pass changes. The
        // any_of test keeps the first value read for each target, index and state; for example,
        // two passes setting one render state save it once.
        for (const ParsedPass& pass : Technique().passes) {
            for (const Assignment& a : pass.assignments) {
                const bool seen = std::any_of(m_saved.begin(), m_saved.end(), [&](const SavedState& s) {
                    return s.target == a.target && s.index == a.index && s.state == a.state;
                });
                if (seen)
                    continue;
                // Texture bindings are also listed in m_saved, with state 0, so each stage's
                // texture is saved once; the texture itself goes into m_savedTextures.
                SavedState saved{a.target, a.index, a.state, 0};
                switch (a.target) {
                case Target::Render:
                    saved.value = m_device->GetRenderState(static_cast<RenderState>(a.state));
                    break;
                case Target::Stage:
                    saved.value = m_device->GetTextureStageState(a.index, static_cast<StageState>(a.state));
                    break;
                case Target::Sampler:
                    saved.value = m_device->GetSamplerState(a.index, static_cast<SamplerState>(a.state));
                    break;
                case Target::Texture:
                    saved.state = 0;
                    m_savedTextures.emplace_back(a.index, GraphicsPtr<IBaseTexture>(m_device->GetTexture(a.index)));
                    break;
                }
                m_saved.push_back(saved);
            }
        }
        // The program bound at Begin is saved as well, since BeginPass may replace it.
        m_savedProgram = GraphicsPtr<IShaderProgram>(m_device->GetShaderProgram());
    }

    // Writes back saved values in the order they were saved, then the textures, then the program
    // if it differs, and finally clears the records.
    void RestoreState()
    {
        for (const SavedState& s : m_saved) {
            switch (s.target) {
            case Target::Render:
                m_device->SetRenderState(static_cast<RenderState>(s.state), s.value);
                break;
            case Target::Stage:
                m_device->SetTextureStageState(s.index, static_cast<StageState>(s.state), s.value);
                break;
            case Target::Sampler:
                m_device->SetSamplerState(s.index, static_cast<SamplerState>(s.state), s.value);
                break;
            case Target::Texture:
                break;
            }
        }
        for (auto& [stage, texture] : m_savedTextures)
            m_device->SetTexture(stage, texture.Get());
        // Skips setting the program when the device already holds the saved one.
        if (m_device->GetShaderProgram() != m_savedProgram.Get())
            m_device->SetShaderProgram(m_savedProgram.Get());
        m_saved.clear();
        m_savedTextures.clear();
        m_savedProgram.Reset();
    }

    // Effects keep their device alive, so one released after the renderer
    // let go of the device still finds it.
    GraphicsPtr<IGraphicsDevice> m_device;
    // Held the same way as the device, so the pool's table remains while this effect exists.
    GraphicsPtr<EffectPool> m_pool;
    ParsedEffect m_parsed;
    std::vector<EffectItem> m_parameterItems;
    std::vector<EffectItem> m_techniqueItems;
    // Parallel to m_parsed.parameters; shared entries point at the pool's values.
    std::vector<std::shared_ptr<ParameterValue>> m_values;
    // Indexed [technique][pass]; null for passes without programs.
    std::vector<std::vector<GraphicsPtr<IShaderProgram>>> m_programs;
    // m_pass of -1 means no pass is open.
    int m_technique = 0;
    int m_pass = -1;
    bool m_begun = false;
    bool m_lost = false;
    // Remembers Begin's choice so End knows whether to restore.
    bool m_saveState = true;
    std::vector<SavedState> m_saved;
    std::vector<std::pair<int, GraphicsPtr<IBaseTexture>>> m_savedTextures;
    GraphicsPtr<IShaderProgram> m_savedProgram;
};

} // namespace

// effect is reset first, so it stays empty on any failure. Null data with size 0 is accepted; it
// tokenizes to End alone and fails with "the effect has no technique". When errors is given it
// receives the message, which is empty on success.
HRESULT CreateEffect(IGraphicsDevice* device, const void* data, std::size_t size, EffectPool* pool,
                     const std::string& name, GraphicsPtr<IEffect>& effect, std::string* errors)
{
    effect.Reset();
    std::string message;
    HRESULT hr = S_OK;
    if (!device || (!data && size > 0)) {
        message = name + ": no device or no data";
        hr = GFXERR_INVALIDCALL;
    } else {
        std::vector<Token> tokens;
        int line = 0;
        Tokenizer tokenizer(static_cast<const char*>(data), size);
        ParsedEffect parsed;
        if (!tokenizer.Run(tokens, line, message)) {
            // Tokenizer errors get the same "name(line): " prefix that Parser::Fail adds.
            message = name + "(" + std::to_string(line) + "): " + message;
            hr = GFXERR_INVALIDDATA;
        } else {
            Parser parser(std::move(tokens), name);
            if (!parser.Run(parsed)) {
                message = parser.Error();
                hr = GFXERR_INVALIDDATA;
            } else {
                // pool may be null, in which case shared parameters get private storage. The
                // effect is held from creation, and it is handed out only when Prepare succeeds.
                auto* created = new Effect(device, std::move(parsed), GraphicsPtr<EffectPool>(pool));
                GraphicsPtr<IEffect> holder = GraphicsPtr<IEffect>::Adopt(created);
                hr = created->Prepare(name, message);
                if (SUCCEEDED(hr))
                    effect = holder;
            }
        }
    }
    // Written on both success and failure, replacing any earlier content.
    if (errors)
        *errors = message;
    return hr;
}

} // namespace Platform
