/*
 * Reduces GCC's full function signature to a qualified name by cutting text away from the outside
 * inwards. A lambda suffix goes first, then the template bindings, which are parsed and kept, then
 * the parameter list with what follows it. The name's start is then searched backwards from the
 * end or from an operator keyword, which drops the return type. Last, the kept bindings are put
 * into the name's angle brackets. For example, "void Buffer<T>::Add(int) [with T = char]" becomes
 * "Buffer<char>::Add".
 */
#include "diagnostics/functionname.h"
#include "diagnostics/codelocation.h"

#include <map>

namespace Velotra
{

namespace
{

constexpr std::string_view kOperator = "operator";

bool IsIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// "T = int; U = std::map<int, int>" into {T: int, U: std::map<int, int>}.
std::map<std::string, std::string> ParseBindings(std::string_view list)
{
    std::map<std::string, std::string> bindings;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i <= list.size(); ++i)
    {
        // The semicolon supplied one step past the end closes the last item, so it needs no code
        // of its own after the loop.
        const char c = i < list.size() ? list[i] : ';';
        if (c == '<' || c == '(' || c == '[')
            ++depth;
        else if (c == '>' || c == ')' || c == ']')
            --depth;
        else if (c == ';' && depth == 0)
        {
            const std::string_view item = list.substr(start, i - start);
            const size_t eq = item.find(" = ");
            // Items without " = " are skipped, and the first binding of a repeated name wins.
            if (eq != std::string_view::npos)
                bindings.emplace(Trim(item.substr(0, eq)), Trim(item.substr(eq + 3)));
            start = i + 1;
        }
    }
    return bindings;
}

// Start of the last "operator" keyword in the head, or npos.
size_t FindOperator(std::string_view head)
{
    // Position 0 ends the search explicitly, because p - 1 would wrap round to npos and start
    // again from the end.
    for (size_t p = head.rfind(kOperator); p != std::string_view::npos;
         p = p == 0 ? std::string_view::npos : head.rfind(kOperator, p - 1))
    {
        // Both neighbours are checked so that identifiers such as "myoperator" or "operators" do
        // not count as the keyword.
        const bool startsToken = p == 0 || !IsIdentifierChar(head[p - 1]);
        const size_t after = p + kOperator.size();
        const bool endsToken = after == head.size() || !IsIdentifierChar(head[after]);
        if (startsToken && endsToken)
            return p;
    }
    return std::string_view::npos;
}

// Start of the qualified name that ends at `end`: back over identifiers, "::"
// and template argument lists up to a blank outside brackets.
size_t FindNameStart(std::string_view head, size_t end)
{
    int depth = 0;
    size_t i = end;
    while (i > 0)
    {
        // The scan runs backwards, so a closing bracket opens a level. In "int Foo<A, B>::Bar" the
        // blank before B is at depth 1 and is passed over; the one after int is at depth 0 and
        // stops the scan.
        const char c = head[i - 1];
        if (c == '>' || c == ')')
            ++depth;
        else if (c == '<' || c == '(')
            --depth;
        else if ((c == ' ' || c == '*' || c == '&') && depth == 0)
            break;
        --i;
    }
    return i;
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to)
{
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not expanded again. The searched text must not be empty, or the loop would not end.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

// Replaces template parameter names inside angle brackets by their arguments.
std::string SubstituteBindings(std::string_view name, const std::map<std::string, std::string>& bindings)
{
    std::string result;
    int depth = 0;
    size_t i = 0;
    while (i < name.size())
    {
        const char c = name[i];
        if (IsIdentifierChar(c))
        {
            // Whole identifiers are compared, so a parameter T does not touch the T in "Type". An
            // inserted argument is not scanned again.
            size_t j = i;
            while (j < name.size() && IsIdentifierChar(name[j]))
                ++j;
            const std::string token(name.substr(i, j - i));
            const auto found = depth > 0 ? bindings.find(token) : bindings.end();
            result += found != bindings.end() ? found->second : token;
            i = j;
            continue;
        }
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        result += c;
        ++i;
    }
    return result;
}

// Drops the template argument list of the last name component ("f<int>" -> "f").
void DropTrailingTemplateArguments(std::string& name)
{
    // An operator name is left alone, since its closing '>' may belong to the operator itself, as
    // in "operator->".
    if (name.empty() || name.back() != '>' || FindOperator(name) != std::string::npos)
        return;
    int depth = 0;
    for (size_t i = name.size(); i > 0; --i)
    {
        const char c = name[i - 1];
        if (c == '>')
            ++depth;
        else if (c == '<' && --depth == 0)
        {
            name.erase(i - 1);
            return;
        }
    }
}

} // namespace

std::string QualifiedFunctionName(std::string_view pretty)
{
    // Inside a lambda the signature is "<enclosing function>::<lambda(...)>".
    constexpr std::string_view kLambda = "::<lambda";
    constexpr std::string_view kWith = " [with ";
    // A lambda with no enclosing function in its signature has no better name to offer.
    if (pretty.starts_with("<lambda"))
        return "<lambda>";
    const size_t lambdaPos = pretty.find(kLambda);
    const size_t withPos = pretty.find(kWith);
    // A lambda that first shows up inside the bindings is only a template argument, not the place
    // where the code runs.
    const bool inLambda =
        lambdaPos != std::string_view::npos && (withPos == std::string_view::npos || lambdaPos < withPos);
    if (inLambda)
        pretty = pretty.substr(0, lambdaPos);

    std::map<std::string, std::string> bindings;
    const size_t bindingsPos = pretty.find(kWith);
    if (bindingsPos != std::string_view::npos)
    {
        std::string_view list = pretty.substr(bindingsPos + kWith.size());
        if (!list.empty() && list.back() == ']')
            list.remove_suffix(1);
        bindings = ParseBindings(list);
        pretty = pretty.substr(0, bindingsPos);
    }

    // The parameter list is the bracket pair that closes last.
    std::string_view head = pretty;
    const size_t close = pretty.rfind(')');
    if (close != std::string_view::npos)
    {
        int depth = 0;
        // Matching by depth copes with nested brackets: in "void F(void (*)(int)) const" the scan
        // passes both inner pairs and stops at the bracket after F. The trailing const lies behind
        // the last ')' and goes as well.
        for (size_t i = close + 1; i > 0; --i)
        {
            const char c = pretty[i - 1];
            if (c == ')')
                ++depth;
            else if (c == '(' && --depth == 0)
            {
                head = pretty.substr(0, i - 1);
                break;
            }
        }
    }
    head = Trim(head);

    const size_t operatorPos = FindOperator(head);
    // With an operator the scan starts at the keyword, so symbols or blanks behind it, as in
    // "operator<" or "operator bool", do not disturb the depth count or end the name early.
    const size_t start = FindNameStart(head, operatorPos != std::string_view::npos ? operatorPos : head.size());
    std::string name = SubstituteBindings(head.substr(start), bindings);
    ReplaceAll(name, "{anonymous}", "`anonymous-namespace'");
    if (inLambda)
        DropTrailingTemplateArguments(name);
    return name;
}

std::string CodeLocation::Function() const
{
    // A null signature is read as an empty one and gives an empty name.
    return QualifiedFunctionName(prettyFunction != nullptr ? prettyFunction : "");
}

} // namespace Velotra
