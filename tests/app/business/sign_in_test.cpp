/*
 * Covers what the sign-in form needs before it can send anything: the clean-up and syntax check of
 * the email address, the links to the terms and the privacy policy, the starting state of the two
 * tick boxes, and the account session it depends on. The link tests change environment variables
 * of the whole process, which the fixture removes after each test. The remaining tests work on
 * plain values or on a store with nothing provided.
 */
#include "app/business/sign_in.h"
#include "app/business/account_session.h"
#include "app_fixture.h"

namespace quorvane::app::testing {
namespace {

TEST(SignInEmailTest, NormalisedAddressHasNoSurroundingSpaceAndNoCapitals) {
    EXPECT_EQ(normaliseEmail(QStringLiteral("  Ada.Lovelace@Example.COM \t\n")), "ada.lovelace@example.com");
    // Only the ends are trimmed. A space inside the address stays, and the syntax check below
    // turns such an address down instead of having it silently altered.
    EXPECT_EQ(normaliseEmail(QStringLiteral("a b@example.com")), "a b@example.com");
}

TEST(SignInEmailTest, AddressSyntax) {
    // Both lengths are the longest that pass, 64 characters before the @ and 63 in a label. The
    // table uses each one as it is and again with one more letter, which must fail.
    const QString local64(64, u'a');
    const QString label63(63, u'd');
    struct Case {
        QString address;
        bool valid;
    };
    // In the last row four labels of 63 joined by dots make 255 characters, cut to 249. With "a@"
    // and ".com" the address has 2 + 249 + 4 = 255, and no label is over 63, so the row tests the
    // total length and not the label limit.
    const Case cases[] = {
        {QStringLiteral("ada@example.com"), true},
        {QStringLiteral("ada.lovelace+insights@mail.example.co.uk"), true},
        {QStringLiteral("o'brien_{x}|~#$%&*=?^`!/-@example.org"), true},
        {QStringLiteral("\"john smith\"@example.com"), true},
        {QStringLiteral("\"a@b\\\"c\"@example.com"), true},
        {QStringLiteral("ada@[192.168.0.1]"), true},
        {QStringLiteral("ada@[IPv6:2001:db8::1]"), true},
        {QStringLiteral("ada@[IPv6:::ffff:192.0.2.1]"), true},
        {QStringLiteral("ada@[IPv6:1:2:3:4:5:6:7:8]"), true},
        {QStringLiteral("jürgen@bücher.de"), true},
        {local64 + QStringLiteral("@example.com"), true},
        {QStringLiteral("a@") + label63 + QStringLiteral(".com"), true},
        {QStringLiteral("a@my-host.example-1.com"), true},

        {QString(), false},
        {QStringLiteral("ada"), false},
        {QStringLiteral("@example.com"), false},
        {QStringLiteral("ada@"), false},
        {QStringLiteral("ada@example"), false}, // a single label
        {QStringLiteral("ada@@example.com"), false},
        {QStringLiteral("a da@example.com"), false},
        {QStringLiteral(".ada@example.com"), false},
        {QStringLiteral("ada.@example.com"), false},
        {QStringLiteral("a..da@example.com"), false},
        {QStringLiteral("ada@example..com"), false},
        {QStringLiteral("ada@.example.com"), false},
        {QStringLiteral("ada@-example.com"), false},
        {QStringLiteral("ada@example-.com"), false},
        {QStringLiteral("ada@exa_mple.com"), false},
        {QStringLiteral("ada@192.168.0.1"), false}, // an address literal needs its brackets
        {QStringLiteral("ada@[192.168.0.256]"), false},
        {QStringLiteral("ada@[192.168.0]"), false},
        {QStringLiteral("ada@[IPv6:1:2:3:4:5:6:7:8:9]"), false},
        {QStringLiteral("ada@[IPv6:1::2::3]"), false},
        {QStringLiteral("ada@[IPv6:12345::1]"), false},
        {QStringLiteral("ada@[example.com]"), false},
        {QStringLiteral("\"unterminated@example.com"), false},
        {QStringLiteral("\"a\"b\"@example.com"), false},
        {QStringLiteral("ada\n@example.com"), false},
        {QStringLiteral("ada<script>@example.com"), false},
        {local64 + QStringLiteral("a@example.com"), false},
        {QStringLiteral("a@") + label63 + QStringLiteral("d.com"), false},
        // 255 characters in all is too long.
        {QStringLiteral("a@") + QStringList(4, label63).join(u'.').left(249) + QStringLiteral(".com"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidEmail(c.address), c.valid) << c.address.toStdString();
}

class ConsentLinksTest : public AppFixture {
protected:
    // Both variables are removed even when a test failed half way, so that a later test in the
    // same process starts from the default links.
    void TearDown() override {
        qunsetenv(kTermsUrlVariable);
        qunsetenv(kPrivacyUrlVariable);
        AppFixture::TearDown();
    }
};

TEST_F(ConsentLinksTest, DefaultsAndSettings) {
    // The variables may already be set in the environment the tests are run from, so they are
    // cleared before the defaults are checked.
    qunsetenv(kTermsUrlVariable);
    qunsetenv(kPrivacyUrlVariable);
    EXPECT_EQ(consentLinks().terms, QUrl(QStringLiteral("https://quorvane.dev/terms")));
    EXPECT_EQ(consentLinks().privacy, QUrl(QStringLiteral("https://quorvane.dev/privacy")));

    // The variables are read at each call, so a new value counts without a restart. The spaces
    // around the address are dropped and its query is kept.
    qputenv(kTermsUrlVariable, " https://example.com/legal/terms?v=2 ");
    qputenv(kPrivacyUrlVariable, "http://127.0.0.1:8080/privacy");
    EXPECT_EQ(consentLinks().terms, QUrl(QStringLiteral("https://example.com/legal/terms?v=2")));
    EXPECT_EQ(consentLinks().privacy, QUrl(QStringLiteral("http://127.0.0.1:8080/privacy")));
    // Accepted settings print nothing, in contrast to the refused ones in the next test.
    EXPECT_TRUE(m_out.isEmpty());
}

TEST_F(ConsentLinksTest, OnlyWebAddressesAreTaken) {
    // The last value has an accepted scheme but no host, so checking the scheme alone would not be
    // enough to refuse it.
    for (const char* value : {"file:///etc/passwd", "javascript:alert(1)", "not a url", "https://"}) {
        SCOPED_TRACE(value);
        // Earlier output is cleared so that the message found below belongs to this value and not
        // to the one before.
        m_out.clear();
        qputenv(kTermsUrlVariable, value);
        EXPECT_EQ(consentLinks().terms, QUrl(QStringLiteral("https://quorvane.dev/terms")));
        EXPECT_TRUE(printed(QStringLiteral("Ignoring QUORVANE_TERMS_URL: not an http or https address")));
    }
}

TEST(SignInCellsTest, TermsStartUnacceptedAndTheMailingListTicked) {
    cells::Store store;
    EXPECT_FALSE(store.read(acceptTermsProvider));
    EXPECT_TRUE(store.read(joinMailingListProvider));
}

TEST(SignInFormStateTest, NeedsTheAccountSession) {
    cells::Store store;
    // The store has had nothing provided, so there is no account session. The constructor reports
    // this itself, before the form can be used.
    EXPECT_THROW(SignInWithEmailState state(store), std::logic_error);
}

} // namespace
} // namespace quorvane::app::testing
