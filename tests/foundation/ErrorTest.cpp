/*
 * Tests the Error value type, from the null error through descriptions to nested causes, and the
 * name and reason carried by exceptions. An Error is true when there is something to report, so a
 * default one reads as success.
 */
#include "foundation/Error.h"

#include <gtest/gtest.h>

using lk::Error;

TEST(Error, NullErrorMeansNoError)
{
    Error none;
    EXPECT_TRUE(none.isNull());
    EXPECT_FALSE(bool(none));
    EXPECT_TRUE(none.localizedDescription().isEmpty());
}

TEST(Error, DescriptionFallsBackToDomainAndCode)
{
    const Error plain(QStringLiteral("LKErrorDomain"), 605);
    // The fallback's exact wording is left open; it just has to mention the domain and the code.
    EXPECT_TRUE(plain.localizedDescription().contains(QStringLiteral("LKErrorDomain")));
    EXPECT_TRUE(plain.localizedDescription().contains(QStringLiteral("605")));

    const Error described = Error::withDescription(QStringLiteral("LKErrorDomain"), 200, QStringLiteral("Bad limit"),
                                                   QStringLiteral("Choose a smaller number."));
    EXPECT_EQ(described.localizedDescription(), QStringLiteral("Bad limit"));
    EXPECT_EQ(described.recoverySuggestion(), QStringLiteral("Choose a smaller number."));
    EXPECT_TRUE(described.is(QStringLiteral("LKErrorDomain"), 200));
}

TEST(Error, UnderlyingErrorIsKeptAndCompared)
{
    const Error inner(QStringLiteral("com.moxbrindle.pmqcryptor"), 10000);
    const Error outer = Error(QStringLiteral("com.dorvane.quorvel"), 16).withUnderlyingError(inner);
    ASSERT_NE(outer.underlyingError(), nullptr);
    EXPECT_EQ(outer.underlyingError()->code(), 10000);
    // The underlying error takes part in equality, so the same domain and code without it make a
    // different error.
    EXPECT_NE(outer, Error(QStringLiteral("com.dorvane.quorvel"), 16));
    EXPECT_EQ(outer, Error(QStringLiteral("com.dorvane.quorvel"), 16).withUnderlyingError(inner));
    EXPECT_TRUE(outer.toString().contains(QStringLiteral("10000")));
}

TEST(Exception, CarriesNameAndReason)
{
    try {
        // Thrown as the derived type and caught by reference to the base, so the name must come
        // from the object thrown.
        throw lk::LKException(QStringLiteral("cycle in case tree"));
    } catch (const lk::Exception &e) {
        EXPECT_EQ(e.name(), QStringLiteral("LKException"));
        EXPECT_EQ(e.reason(), QStringLiteral("cycle in case tree"));
        EXPECT_STREQ(e.what(), "LKException: cycle in case tree");
    }
}
