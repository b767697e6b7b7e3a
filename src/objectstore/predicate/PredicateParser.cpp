/*
 * Reads a predicate's text into a tree in two steps. tokenize() cuts the whole text into m_tokens;
 * then a recursive descent from parseOr() through AND, NOT and brackets to comparisons and
 * expressions consumes them with peek() and next(), building nodes with the Predicate and
 * Expression factories. All levels of the descent share m_pos, m_nextArg and m_depth. A syntax
 * fault is thrown by fail() and becomes a null result in parse(). An object reads its text once: a
 * second parse() would append to the tokens of the first.
 */
#include "objectstore/predicate/PredicateParser.h"

#include "objectstore/predicate/KeyPath.h"
#include "objectstore/predicate/LKRelativeDate.h"

#include <QDateTime>

namespace lk {

namespace {

bool isIdentifierStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isIdentifierPart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Checks paths from %K arguments, which have not passed tokenize(), as well as parsed ones.
// split() keeps empty parts, so "a..b" and "a." fail. Reserved words are not looked at: "in" is a
// valid path here, though at the start of a path in the text it needs a '#'.
bool isValidKeyPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    for (const QString &component : path.split(QLatin1Char('.'))) {
        if (component.startsWith(QLatin1Char('@'))) {
            if (!KeyPath::isCollectionOperator(component))
                return false;
            continue;
        }
        if (component.isEmpty() || !isIdentifierStart(component.at(0)))
            return false;
        for (const QChar c : component)
            if (!isIdentifierPart(c))
                return false;
    }
    return true;
}

} // namespace

PredicateParser::PredicateParser(const QString &format, const QVariantList &args)
    : m_format(format), m_args(args)
{
}

PredicatePtr PredicateParser::parse(Error *error)
{
    try {
        tokenize();
        PredicatePtr p = parseOr();
        // parseOr() stops at the first token it cannot use. Without this test `a == 1 b` would be
        // accepted as `a == 1`.
        if (peek().type != TokenType::End)
            fail(peek().position, QStringLiteral("unexpected %1").arg(describe(peek())));
        return p;
    } catch (const ParseError &e) {
        // A caller may pass no error and learn of the failure from the null result alone. The
        // reported position counts in the full text, so it can lie beyond the quoted start.
        if (error) {
            // Hostile text can be megabytes long; the message quotes its start.
            constexpr qsizetype quoted = 200;
            const QString shown = m_format.size() > quoted ? m_format.left(quoted) + QStringLiteral("...") : m_format;
            *error = Error(Predicate::ErrorDomain, Predicate::PredicateSyntaxError,
                           {{Error::LocalizedDescriptionKey,
                             QStringLiteral("Unable to parse the predicate \"%1\" at position %2: %3")
                                 .arg(shown)
                                 .arg(e.position)
                                 .arg(e.message)},
                            {Predicate::PositionKey, qlonglong(e.position)}});
        }
        return nullptr;
    }
}

PredicateParser::NestingGuard::NestingGuard(PredicateParser &parser, qsizetype position)
    : m_parser(parser)
{
    // The test comes before the increment because a constructor that throws gets no destructor
    // call. parseNot() and parseExpression() count in the same m_depth, so mixed nesting adds up;
    // the limit keeps the recursion from exhausting the stack.
    if (m_parser.m_depth >= MaxNestingDepth)
        m_parser.fail(position, QStringLiteral("nested more than %1 levels deep").arg(MaxNestingDepth));
    ++m_parser.m_depth;
}

void PredicateParser::fail(qsizetype position, const QString &message) const
{
    // Does not return, so callers may go on as if the tested condition held, and functions such as
    // readString() can end with it in place of a return value.
    throw ParseError{position, message};
}

QString PredicateParser::describe(const Token &token)
{
    switch (token.type) {
    case TokenType::End:
        return QStringLiteral("end of text");
    case TokenType::String:
        return QStringLiteral("string \"%1\"").arg(token.value.toString());
    case TokenType::Number:
        return QStringLiteral("number %1").arg(token.value.toString());
    case TokenType::Variable:
        return QStringLiteral("$%1").arg(token.text);
    default:
        return QStringLiteral("'%1'").arg(token.text);
    }
}

// ---- tokens

void PredicateParser::tokenize()
{
    const qsizetype n = m_format.size();
    qsizetype i = 0;
    // Each branch must move i past what it took, or the loop would not end. The token's position
    // is noted before that, for error messages and for the options test in parseComparison().
    while (i < n) {
        const QChar c = m_format.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.position = i;
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            t = readString(i);
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && m_format.at(i + 1).isDigit())) {
            t = readNumber(i);
        } else if (isIdentifierStart(c)) {
            t.text = readIdentifier(i);
            // Keywords are kept in capitals so that atKeyword() can compare exactly. The original
            // spelling is still reachable through position and length, which parseKeyPathFrom()
            // uses when the word turns out to be a key.
            if (Expression::isReservedWord(t.text)) {
                t.type = TokenType::Keyword;
                t.text = t.text.toUpper();
            } else {
                t.type = TokenType::Identifier;
            }
        } else if (c == QLatin1Char('#') || c == QLatin1Char('$') || c == QLatin1Char('@')) {
            ++i;
            if (i >= n || !isIdentifierStart(m_format.at(i)))
                fail(t.position, QStringLiteral("a name must follow '%1'").arg(c));
            t.text = readIdentifier(i);
            if (c == QLatin1Char('#')) {
                t.type = TokenType::Identifier;
            } else if (c == QLatin1Char('$')) {
                t.type = TokenType::Variable;
            } else {
                t.type = TokenType::AtName;
                t.text.prepend(QLatin1Char('@'));
                if (!KeyPath::isCollectionOperator(t.text))
                    fail(t.position, QStringLiteral("unknown collection operator %1").arg(t.text));
            }
        } else if (c == QLatin1Char('%')) {
            qsizetype j = i + 1;
            QString spec;
            // Length modifiers are skipped: %lld and %d yield the same token "d". %@ and %K take
            // none, so %l@ is refused below.
            while (j < n && (m_format.at(j) == QLatin1Char('l') || m_format.at(j) == QLatin1Char('h')))
                spec += m_format.at(j++);
            if (j >= n)
                fail(i, QStringLiteral("incomplete format specifier"));
            const QChar k = m_format.at(j);
            static const QString allowed = QStringLiteral("@KdiufgeD");
            if (k == QLatin1Char('%'))
                fail(i, QStringLiteral("a literal % can only stand inside quotes"));
            if (!allowed.contains(k) || ((k == QLatin1Char('@') || k == QLatin1Char('K')) && !spec.isEmpty()))
                fail(i, QStringLiteral("unknown format specifier %%1%2").arg(spec, k));
            t.type = TokenType::Argument;
            t.text = QString(k);
            i = j + 1;
        } else {
            // Two-character symbols stand before the single ones they start with. Tried the other
            // way round, `<=` would be cut into `<` and `=`. A lone & or | matches nothing and is
            // an error. Negative numbers arrive as '-' and a number, joined in parseExpression().
            static const char *const symbols[] = {"==", "=<", "=>", "!=", "<>", "<=", ">=", "&&",
                                                  "||", "=",  "<",  ">",  "!",  "(",  ")",  "{",
                                                  "}",  "[",  "]",  ",",  ".",  "-"};
            bool matched = false;
            for (const char *s : symbols) {
                const QLatin1String sym(s);
                if (QStringView(m_format).mid(i, sym.size()) == sym) {
                    t.type = TokenType::Symbol;
                    t.text = sym;
                    i += sym.size();
                    matched = true;
                    break;
                }
            }
            if (!matched)
                fail(i, QStringLiteral("unexpected character '%1'").arg(c));
        }
        m_tokens.append(t);
    }
    // The closing token sits one past the last character. It gives peek() and next() something to
    // stand on at the end of the text, so m_tokens is not empty even for empty input.
    Token end;
    end.position = n;
    m_tokens.append(end);
}

PredicateParser::Token PredicateParser::readString(qsizetype &i) const
{
    Token t;
    t.type = TokenType::String;
    t.position = i;
    const QChar quote = m_format.at(i++);
    QString out;
    const qsizetype n = m_format.size();
    while (i < n) {
        const QChar c = m_format.at(i);
        if (c == quote) {
            ++i;
            t.value = out;
            return t;
        }
        // %% is halved here, while %@ and the like pass through as plain characters. "50%%" gives
        // 50%, and so does "50%".
        if (c == QLatin1Char('%') && i + 1 < n && m_format.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i += 2;
            continue;
        }
        // Escapes take two characters at once, so an escaped quote does not reach the test that
        // closes the string. A backslash as the very last character has no partner and falls
        // through to the unterminated error.
        if (c == QLatin1Char('\\') && i + 1 < n) {
            const QChar e = m_format.at(i + 1);
            i += 2;
            switch (e.unicode()) {
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case '\\':
            case '"':
            case '\'':
                out += e;
                break;
            default:
                // Kept as written, so that LIKE and MATCHES see their own escapes.
                out += QLatin1Char('\\');
                out += e;
            }
            continue;
        }
        out += c;
        ++i;
    }
    fail(t.position, QStringLiteral("unterminated string"));
}

PredicateParser::Token PredicateParser::readNumber(qsizetype &i) const
{
    Token t;
    t.type = TokenType::Number;
    t.position = i;
    const qsizetype n = m_format.size();
    const qsizetype start = i;
    // Takes every letter and digit that follows, so 0x1G is an error instead of 0x1 and a name.
    // 0x1F gives 31. A bare 0x or a value beyond qlonglong fails, without the fallback to double
    // that decimal numbers have.
    if (m_format.at(i) == QLatin1Char('0') && i + 1 < n &&
        (m_format.at(i + 1) == QLatin1Char('x') || m_format.at(i + 1) == QLatin1Char('X'))) {
        i += 2;
        while (i < n && isIdentifierPart(m_format.at(i)))
            ++i;
        bool ok = false;
        const qlonglong v = m_format.mid(start + 2, i - start - 2).toLongLong(&ok, 16);
        if (!ok)
            fail(start, QStringLiteral("malformed hexadecimal number"));
        t.value = v;
        t.text = m_format.mid(start, i - start);
        return t;
    }
    bool isDouble = false;
    while (i < n && m_format.at(i).isDigit())
        ++i;
    // A dot before a letter is left as a symbol of its own; otherwise it makes the number a
    // double, even with no digits after it: `12.` is 12.0.
    if (i < n && m_format.at(i) == QLatin1Char('.') &&
        !(i + 1 < n && isIdentifierStart(m_format.at(i + 1)))) {
        isDouble = true;
        ++i;
        while (i < n && m_format.at(i).isDigit())
            ++i;
    }
    // The exponent is taken only when a digit follows the e and its optional sign. In `1e+` the e
    // stays unread and the next test reports a malformed number, as it does for `12abc`.
    if (i < n && (m_format.at(i) == QLatin1Char('e') || m_format.at(i) == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < n && (m_format.at(j) == QLatin1Char('+') || m_format.at(j) == QLatin1Char('-')))
            ++j;
        if (j < n && m_format.at(j).isDigit()) {
            isDouble = true;
            i = j;
            while (i < n && m_format.at(i).isDigit())
                ++i;
        }
    }
    if (i < n && isIdentifierStart(m_format.at(i)))
        fail(start, QStringLiteral("malformed number"));
    const QString text = m_format.mid(start, i - start);
    bool ok = false;
    // Whole numbers stay integers as long as they fit. 9223372036854775808, one more than the
    // largest qlonglong, leaves ok false and is read again as a double.
    if (!isDouble) {
        const qlonglong v = text.toLongLong(&ok);
        if (ok)
            t.value = v;
    }
    if (!ok) {
        const double d = text.toDouble(&ok);
        if (!ok)
            fail(start, QStringLiteral("malformed number"));
        t.value = d;
    }
    t.text = text;
    return t;
}

QString PredicateParser::readIdentifier(qsizetype &i) const
{
    const qsizetype start = i;
    while (i < m_format.size() && isIdentifierPart(m_format.at(i)))
        ++i;
    return m_format.mid(start, i - start);
}

// ---- grammar

const PredicateParser::Token &PredicateParser::peek(qsizetype ahead) const
{
    // Looking beyond the end answers with the closing token, so callers need no bounds test.
    return m_tokens.at(qMin(m_pos + ahead, m_tokens.size() - 1));
}

PredicateParser::Token PredicateParser::next()
{
    Token t = peek();
    // The closing token is not passed, so next() can be called again at the end and still returns
    // it.
    if (m_pos < m_tokens.size() - 1)
        ++m_pos;
    return t;
}

bool PredicateParser::atSymbol(const char *symbol, qsizetype ahead) const
{
    const Token &t = peek(ahead);
    return t.type == TokenType::Symbol && t.text == QLatin1String(symbol);
}

bool PredicateParser::atKeyword(const char *keyword, qsizetype ahead) const
{
    // `keyword` must be in capitals. The type test keeps #OR, an identifier with the text OR, from
    // being taken for the operator.
    const Token &t = peek(ahead);
    return t.type == TokenType::Keyword && t.text == QLatin1String(keyword);
}

void PredicateParser::expectSymbol(const char *symbol, const QString &what)
{
    if (!atSymbol(symbol))
        fail(peek().position, QStringLiteral("expected %1 but found %2").arg(what, describe(peek())));
    next();
}

PredicatePtr PredicateParser::parseOr()
{
    // Terms at one level gather in one list: `a OR b OR c` is a single OR of three. AND binds
    // tighter because each term is read by parseAnd(), so `a OR b AND c` is an OR of a and (b AND
    // c). A lone term comes back unwrapped from orPredicate().
    QList<PredicatePtr> terms{parseAnd()};
    while (atKeyword("OR") || atSymbol("||")) {
        next();
        terms.append(parseAnd());
    }
    return Predicate::orPredicate(terms);
}

PredicatePtr PredicateParser::parseAnd()
{
    QList<PredicatePtr> terms{parseNot()};
    while (atKeyword("AND") || atSymbol("&&")) {
        next();
        terms.append(parseNot());
    }
    return Predicate::andPredicate(terms);
}

PredicatePtr PredicateParser::parseNot()
{
    // Every way down (a NOT, a parenthesis through parseOr) passes here.
    const NestingGuard guard(*this, peek().position);
    if (atKeyword("NOT") || atSymbol("!")) {
        next();
        // Recursing into parseNot() allows NOT NOT a and keeps AND out of the operand: NOT a AND b
        // is (NOT a) AND b.
        return Predicate::notPredicate(parseNot());
    }
    return parsePrimary();
}

PredicatePtr PredicateParser::parsePrimary()
{
    // A bracket at this point opens a predicate, not a value, so `(a) == 1` fails at the `)`,
    // where parseComparison() wants an operator.
    if (atSymbol("(")) {
        next();
        PredicatePtr inner = parseOr();
        expectSymbol(")", QStringLiteral("')'"));
        return inner;
    }
    if (atKeyword("TRUEPREDICATE")) {
        next();
        return Predicate::truePredicate();
    }
    if (atKeyword("FALSEPREDICATE")) {
        next();
        return Predicate::falsePredicate();
    }
    return parseComparison();
}

PredicatePtr PredicateParser::parseComparison()
{
    Predicate::Modifier modifier = Predicate::Modifier::Direct;
    bool negate = false;
    if (atKeyword("ANY") || atKeyword("SOME")) {
        modifier = Predicate::Modifier::Any;
        next();
    } else if (atKeyword("ALL")) {
        modifier = Predicate::Modifier::All;
        next();
    } else if (atKeyword("NONE")) {
        modifier = Predicate::Modifier::Any;
        negate = true;
        next();
    }

    const ExpressionPtr left = parseExpression();

    const Token opToken = next();
    using Op = Predicate::Operator;
    Op op;
    const QString &o = opToken.text;
    if (opToken.type == TokenType::Symbol && (o == QLatin1String("=") || o == QLatin1String("==")))
        op = Op::EqualTo;
    else if (opToken.type == TokenType::Symbol && (o == QLatin1String("!=") || o == QLatin1String("<>")))
        op = Op::NotEqualTo;
    else if (opToken.type == TokenType::Symbol && o == QLatin1String("<"))
        op = Op::LessThan;
    else if (opToken.type == TokenType::Symbol && (o == QLatin1String("<=") || o == QLatin1String("=<")))
        op = Op::LessThanOrEqualTo;
    else if (opToken.type == TokenType::Symbol && o == QLatin1String(">"))
        op = Op::GreaterThan;
    else if (opToken.type == TokenType::Symbol && (o == QLatin1String(">=") || o == QLatin1String("=>")))
        op = Op::GreaterThanOrEqualTo;
    else if (opToken.type == TokenType::Keyword && o == QLatin1String("CONTAINS"))
        op = Op::Contains;
    else if (opToken.type == TokenType::Keyword && o == QLatin1String("BEGINSWITH"))
        op = Op::BeginsWith;
    else if (opToken.type == TokenType::Keyword && o == QLatin1String("ENDSWITH"))
        op = Op::EndsWith;
    else if (opToken.type == TokenType::Keyword && o == QLatin1String("LIKE"))
        op = Op::Like;
    else if (opToken.type == TokenType::Keyword && o == QLatin1String("MATCHES"))
        op = Op::Matches;
    else if (opToken.type == TokenType::Keyword && o == QLatin1String("IN"))
        op = Op::In;
    else if (opToken.type == TokenType::Keyword && o == QLatin1String("BETWEEN"))
        op = Op::Between;
    else
        fail(opToken.position,
             QStringLiteral("expected a comparison operator but found %1").arg(describe(opToken)));

    ComparisonOptions options;
    // '[' must touch the operator. In `name CONTAINS[cd] "x"` the operator starts at 5 and has 8
    // characters, so '[' has to be at 13. With a space between, '[' would be read as the right
    // side and refused by parseExpression().
    if (atSymbol("[") && peek().position == opToken.position + opToken.text.size()) {
        next();
        const Token flags = next();
        if (flags.type != TokenType::Identifier)
            fail(flags.position, QStringLiteral("expected comparison options such as [cd]"));
        for (qsizetype k = 0; k < flags.text.size(); ++k) {
            const QChar f = flags.text.at(k).toLower();
            if (f == QLatin1Char('c'))
                options |= ComparisonOption::CaseInsensitive;
            else if (f == QLatin1Char('d'))
                options |= ComparisonOption::DiacriticInsensitive;
            else
                fail(flags.position + k,
                     QStringLiteral("unknown comparison option '%1'").arg(flags.text.at(k)));
        }
        expectSymbol("]", QStringLiteral("']'"));
    }

    const qsizetype rightPosition = peek().position;
    const ExpressionPtr right = parseExpression();
    // Bounds written out or passed as %@ can be counted now. A variable or key path has no value
    // yet; compareOne() treats a wrong count there as no match.
    if (op == Op::Between && right->kind() == Expression::Kind::Constant &&
        (!ValueComparison::isCollection(right->constantValue()) ||
         ValueComparison::toList(right->constantValue()).size() != 2)) {
        fail(rightPosition, QStringLiteral("BETWEEN needs two bounds, as in {1, 5}"));
    }
    if (op == Op::Between && right->kind() == Expression::Kind::Aggregate && right->members().size() != 2)
        fail(rightPosition, QStringLiteral("BETWEEN needs two bounds, as in {1, 5}"));

    PredicatePtr p = Predicate::comparison(left, op, right, modifier, options);
    return negate ? Predicate::notPredicate(p) : p;
}

ExpressionPtr PredicateParser::parseExpression()
{
    // Aggregates and function arguments nest through here.
    const NestingGuard guard(*this, peek().position);
    const Token t = next();
    switch (t.type) {
    case TokenType::String:
        return Expression::forConstant(t.value);
    case TokenType::Number:
        return Expression::forConstant(t.value);
    case TokenType::Variable:
        return Expression::forVariable(t.text);
    case TokenType::Argument:
        return parseArgument(t);
    case TokenType::AtName:
        return parseKeyPathFrom(t.text, t.position);
    case TokenType::Identifier:
        // A name is a function only with '(' after it, so a key may be called date.
        if (atSymbol("("))
            return parseFunction(t);
        return parseKeyPathFrom(t.text, t.position);
    case TokenType::Keyword:
        if (t.text == QLatin1String("YES") || t.text == QLatin1String("TRUE"))
            return Expression::forConstant(true);
        if (t.text == QLatin1String("NO") || t.text == QLatin1String("FALSE"))
            return Expression::forConstant(false);
        if (t.text == QLatin1String("NIL") || t.text == QLatin1String("NULL"))
            return Expression::forConstant(QVariant());
        if (t.text == QLatin1String("SELF")) {
            if (atSymbol(".")) {
                next();
                const Token key = next();
                if (key.type != TokenType::Identifier && key.type != TokenType::AtName &&
                    key.type != TokenType::Keyword)
                    fail(key.position, QStringLiteral("expected a key after 'SELF.'"));
                return parseKeyPathFrom(key.text, key.position);
            }
            return Expression::forEvaluatedObject();
        }
        break;
    case TokenType::Symbol:
        if (t.text == QLatin1String("-") && peek().type == TokenType::Number) {
            const Token number = next();
            // The sign is applied here and the type kept: -3 stays integral. Number tokens are not
            // negative, so the negation cannot overflow; -9223372036854775808 comes out as a
            // double, because its digits alone exceed qlonglong.
            if (number.value.metaType().id() == QMetaType::Double)
                return Expression::forConstant(-number.value.toDouble());
            return Expression::forConstant(-number.value.toLongLong());
        }
        if (t.text == QLatin1String("{")) {
            QList<ExpressionPtr> members;
            // {} is an empty list. It is tested first because the loop demands a member after each
            // '{' or ',', which also makes {1,} an error.
            if (atSymbol("}")) {
                next();
                return Expression::forAggregate(members);
            }
            for (;;) {
                members.append(parseExpression());
                if (atSymbol(",")) {
                    next();
                    continue;
                }
                expectSymbol("}", QStringLiteral("',' or '}'"));
                return Expression::forAggregate(members);
            }
        }
        break;
    default:
        break;
    }
    fail(t.position, QStringLiteral("expected a value or key path but found %1").arg(describe(t)));
}

ExpressionPtr PredicateParser::parseKeyPathFrom(QString first, qsizetype position)
{
    QString path = std::move(first);
    while (atSymbol(".")) {
        next();
        const Token key = next();
        if (key.type != TokenType::Identifier && key.type != TokenType::AtName &&
            key.type != TokenType::Keyword)
            fail(key.position, QStringLiteral("expected a key after '.' but found %1").arg(describe(key)));
        path += QLatin1Char('.');
        // Keywords were upper-cased by tokenize(), so the spelling is fetched from the text:
        // `a.In` stays a.In. This relies on upper-casing leaving the length unchanged.
        path += key.type == TokenType::Keyword ? m_format.mid(key.position, key.text.size()) : key.text;
    }
    if (!isValidKeyPath(path))
        fail(position, QStringLiteral("invalid key path \"%1\"").arg(path));
    return Expression::forKeyPath(path);
}

ExpressionPtr PredicateParser::parseArgument(const Token &token)
{
    // Arguments are used up in reading order, one for each specifier outside quotes. Too few is an
    // error; spare ones at the end are ignored.
    if (m_nextArg >= m_args.size())
        fail(token.position, QStringLiteral("no argument given for %%1").arg(token.text));
    const QVariant arg = m_args.at(m_nextArg++);
    const QChar kind = token.text.at(0);
    if (kind == QLatin1Char('@'))
        return Expression::forConstant(arg);
    if (kind == QLatin1Char('K')) {
        QString path = arg.toString();
        if (!isValidKeyPath(path))
            fail(token.position, QStringLiteral("the argument for %K is not a key path: \"%1\"").arg(path));
        // "%K.rest" continues the key path given by the argument.
        while (atSymbol(".")) {
            next();
            const Token key = next();
            if (key.type != TokenType::Identifier && key.type != TokenType::AtName)
                fail(key.position, QStringLiteral("expected a key after '.'"));
            // The longer path is not checked again: tokenize() has already vetted each of these
            // names.
            path += QLatin1Char('.') + key.text;
        }
        return Expression::forKeyPath(path);
    }
    bool ok = false;
    if (kind == QLatin1Char('f') || kind == QLatin1Char('g') || kind == QLatin1Char('e')) {
        const double d = arg.toDouble(&ok);
        if (!ok)
            fail(token.position, QStringLiteral("the argument for %%1 is not a number").arg(kind));
        return Expression::forConstant(d);
    }
    // What counts is whether QVariant can convert: the string "12" is accepted and becomes the
    // integer 12. In the same way %f turns the integer 3 into the double 3.0.
    const qlonglong v = arg.toLongLong(&ok);
    if (!ok)
        fail(token.position, QStringLiteral("the argument for %%1 is not an integer").arg(kind));
    return Expression::forConstant(v);
}

ExpressionPtr PredicateParser::parseFunction(const Token &name)
{
    expectSymbol("(", QStringLiteral("'('"));
    QList<ExpressionPtr> args;
    if (!atSymbol(")")) {
        for (;;) {
            args.append(parseExpression());
            if (atSymbol(",")) {
                next();
                continue;
            }
            break;
        }
    }
    expectSymbol(")", QStringLiteral("')'"));
    // Arguments must be constants, because the call is worked out here and replaced by its result.
    // A missing or computed one turns into a null variant, which fails the type tests below, so no
    // index runs out of range.
    auto constantArg = [&](qsizetype index) -> QVariant {
        return index < args.size() && args.at(index)->kind() == Expression::Kind::Constant
                   ? args.at(index)->constantValue()
                   : QVariant();
    };
    // Function names must match in exact case. relativeDate(-172800, 0) becomes a constant holding
    // the offset, two days back, and not a moment; the moment is worked out at evaluation. The
    // unit only has to be integral, so an unknown one passes.
    if (name.text == QLatin1String("relativeDate")) {
        const QVariant offset = constantArg(0), units = constantArg(1);
        if (args.size() != 2 || !ValueComparison::isNumber(offset) || !ValueComparison::isIntegral(units))
            fail(name.position, QStringLiteral("relativeDate takes a number of seconds and a unit"));
        return Expression::forConstant(QVariant::fromValue(LKRelativeDate(offset.toDouble(), units.toInt())));
    }
    if (name.text == QLatin1String("date")) {
        const QVariant text = constantArg(0);
        // Text with an offset is brought to UTC: 2024-05-01T12:00:00.000+02:00 becomes 10:00 UTC.
        // Qt reads text without one as local time, so that result depends on the machine's time
        // zone.
        const QDateTime date = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
        if (args.size() != 1 || !ValueComparison::isString(text) || !date.isValid())
            fail(name.position, QStringLiteral("date takes one ISO 8601 date text"));
        return Expression::forConstant(date.toUTC());
    }
    if (name.text == QLatin1String("data")) {
        const QVariant text = constantArg(0);
        // The option makes decoding stop at a bad character, where Qt would by default skip it.
        // Text with a stray character is therefore refused instead of giving other bytes.
        const auto decoded = QByteArray::fromBase64Encoding(text.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (args.size() != 1 || !ValueComparison::isString(text) || !decoded)
            fail(name.position, QStringLiteral("data takes one base64 text"));
        return Expression::forConstant(decoded.decoded);
    }
    fail(name.position, QStringLiteral("unknown function %1").arg(name.text));
}

} // namespace lk
