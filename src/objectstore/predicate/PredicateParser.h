#pragma once

#include "foundation/Error.h"
#include "objectstore/predicate/Predicate.h"

#include <QString>
#include <QVariant>
#include <QVector>

namespace lk {

// Reads the predicate language described in Predicate.h. One parser reads
// one format string once; format arguments are taken in the order their
// specifiers appear. Errors name the character position of the fault.
class PredicateParser
{
public:
    // Deepest nesting of parentheses, NOTs, aggregates and function calls
    // accepted. Real predicates stay within a dozen levels; the bound keeps
    // hostile text (stored smart cases, imports, peers) from exhausting the
    // stack of the recursive descent and of everything that walks the tree.
    static constexpr int MaxNestingDepth = 256;

    PredicateParser(const QString &format, const QVariantList &args);

    PredicatePtr parse(Error *error);

private:
    enum class TokenType
    {
        End,
        Identifier,
        Keyword,
        String,
        Number,
        Symbol,
        Variable,
        Argument,
        AtName
    };
    struct Token
    {
        TokenType type = TokenType::End;
        QString text;   // identifier, keyword (upper case), symbol, variable name, argument spec
        QVariant value; // string or number literal
        qsizetype position = 0;
    };
    struct ParseError
    {
        qsizetype position;
        QString message;
    };

    void tokenize();
    Token readString(qsizetype &i) const;
    Token readNumber(qsizetype &i) const;
    QString readIdentifier(qsizetype &i) const;

    PredicatePtr parseOr();
    PredicatePtr parseAnd();
    PredicatePtr parseNot();
    PredicatePtr parsePrimary();
    PredicatePtr parseComparison();
    ExpressionPtr parseExpression();
    ExpressionPtr parseFunction(const Token &name);
    ExpressionPtr parseKeyPathFrom(QString first, qsizetype position);
    ExpressionPtr parseArgument(const Token &token);

    const Token &peek(qsizetype ahead = 0) const;
    Token next();
    bool atSymbol(const char *symbol, qsizetype ahead = 0) const;
    bool atKeyword(const char *keyword, qsizetype ahead = 0) const;
    void expectSymbol(const char *symbol, const QString &what);
    // Counts one level of nesting for as long as it lives.
    class NestingGuard
    {
    public:
        NestingGuard(PredicateParser &parser, qsizetype position);
        ~NestingGuard() { --m_parser.m_depth; }
        NestingGuard(const NestingGuard &) = delete;
        NestingGuard &operator=(const NestingGuard &) = delete;

    private:
        PredicateParser &m_parser;
    };

    [[noreturn]] void fail(qsizetype position, const QString &message) const;
    static QString describe(const Token &token);

    QString m_format;
    QVariantList m_args;
    qsizetype m_nextArg = 0;
    QVector<Token> m_tokens;
    qsizetype m_pos = 0;
    int m_depth = 0;
};

} // namespace lk
