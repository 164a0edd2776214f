/*
 * Checks how a key turns into the value of an HTTP Basic Authorization header, first through the
 * plain conversion function and then through a key manager. A manager with a constant key serves
 * the second part, so the awaited path and the direct one can be compared without a real key
 * store.
 */
#include "quorvane_client/authentication_key_manager.h"
#include "quorvane_client/wait.h"

#include <gtest/gtest.h>

namespace quorvane::client {
namespace {

class FixedKey : public AuthenticationKeyManager {
public:
    explicit FixedKey(std::optional<std::string> key) : m_key(std::move(key)) {}
    QCoro::Task<std::optional<std::string>> get() override { co_return m_key; }

private:
    std::optional<std::string> m_key;
};

TEST(WrapAsBasicAuthHeaderValue, IsBasicAndStandardBase64OfTheUtf8Bytes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Basic "},
        {"f", "Basic Zg=="},
        {"fo", "Basic Zm8="},
        {"foo", "Basic Zm9v"},
        {"foob", "Basic Zm9vYg=="},
        {"GUI:s", "Basic R1VJOnM="},
        {"GUI:null", "Basic R1VJOm51bGw="},
        {"42:k\xC3\xA9y", "Basic NDI6a8OpeQ=="},
        {"\xFB\xFF\xBF", "Basic +/+/"}, // the two last characters of the standard alphabet
    };
    for (const auto& [key, header] : cases)
        EXPECT_EQ(wrapAsBasicAuthHeaderValue(key), header) << key;
}

TEST(AuthenticationKeyManager, HeaderValueIsNothingForNoKeyAndBasicOtherwise) {
    FixedKey none(std::nullopt);
    // No key differs from an empty key: nullopt stays nullopt and yields no header, while the
    // empty string above still yields "Basic " with nothing after it.
    EXPECT_EQ(waitForTask(none.getHeaderValue()), std::nullopt);
    EXPECT_EQ(none.toHeaderValue(std::nullopt), std::nullopt);

    FixedKey key("42:secret");
    EXPECT_EQ(waitForTask(key.getHeaderValue()), std::optional<std::string>("Basic NDI6c2VjcmV0"));
    EXPECT_EQ(key.toHeaderValue(std::string("a")), std::optional<std::string>("Basic YQ=="));
}

} // namespace
} // namespace quorvane::client
