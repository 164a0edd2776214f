/*
 * Tests how passwords are gathered from a YAML text or project file and from environment
 * variables. Precedence, key and type cases go through the load helper, which hands YAML text
 * straight to the manager, while the file cases build a temporary project directory and call
 * loadPasswords on it. Results are compared as whole Passwords values, so a surplus or missing
 * entry fails as surely as a wrong one. The error cases compare messages too, because those must
 * name the section and keys at fault without showing a value.
 */
#include "../support/temp_dir.h"
#include "../support/working_directory.h"
#include "quorvane_shared/errors.h"
#include "quorvane_shared/password_manager.h"

#include <gtest/gtest.h>
#include <string>

namespace quorvane::shared {
namespace {

// The run mode defaults to production and the environment to an empty one, so a case that passes
// only YAML is judged by its shared and production sections alone.
Passwords load(const std::string& yaml, const Environment& env = {},
               const std::string& runMode = "production") {
    return PasswordManager(runMode).loadPasswordsFromYaml(yaml, env);
}

// The value names its section, so a result shows where it came from: database is in all three
// sections, serviceSecret and mailKey only in shared, redis only in production.
const std::string kFile = "shared:\n"
                          "  database: shared-db\n"
                          "  serviceSecret: shared-secret\n"
                          "  mailKey: shared-mail\n"
                          "production:\n"
                          "  database: prod-db\n"
                          "  redis: prod-redis\n"
                          "development:\n"
                          "  database: dev-db\n";

// Each layer overwrites the one before it key by key. In the last case database goes from
// shared-db to prod-db to env-db and ends as prefixed-db, while redis, which no variable touches,
// stays prod-redis.
TEST(PasswordManagerPrecedence, SharedThenRunModeThenDedicatedThenPrefixedVariables) {
    struct Case {
        std::string name;
        std::string runMode;
        Environment env;
        Passwords expected;
    };
    // A variable that is set but empty still counts: QUORVANE_REDIS_PASSWORD="" replaces
    // prod-redis with an empty password. A prefixed variable may also bring in a key the file
    // lacks, such as stripeKey.
    const Case cases[] = {
        {"file only, production",
         "production",
         {},
         {{"database", "prod-db"},
          {"serviceSecret", "shared-secret"},
          {"mailKey", "shared-mail"},
          {"redis", "prod-redis"}}},
        {"file only, development",
         "development",
         {},
         {{"database", "dev-db"}, {"serviceSecret", "shared-secret"}, {"mailKey", "shared-mail"}}},
        {"run mode without a section",
         "staging",
         {},
         {{"database", "shared-db"}, {"serviceSecret", "shared-secret"}, {"mailKey", "shared-mail"}}},
        {"dedicated variables win over the file",
         "production",
         {{"QUORVANE_DATABASE_PASSWORD", "env-db"},
          {"QUORVANE_SERVICE_SECRET", "env-secret"},
          {"QUORVANE_REDIS_PASSWORD", ""}},
         {{"database", "env-db"},
          {"serviceSecret", "env-secret"},
          {"mailKey", "shared-mail"},
          {"redis", ""}}},
        {"prefixed variables win over dedicated ones",
         "production",
         {{"QUORVANE_DATABASE_PASSWORD", "env-db"},
          {"QUORVANE_PASSWORD_database", "prefixed-db"},
          {"QUORVANE_PASSWORD_mailKey", "prefixed-mail"},
          {"QUORVANE_PASSWORD_stripeKey", "stripe"}},
         {{"database", "prefixed-db"},
          {"serviceSecret", "shared-secret"},
          {"mailKey", "prefixed-mail"},
          {"redis", "prod-redis"},
          {"stripeKey", "stripe"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load(kFile, c.env, c.runMode), c.expected) << c.name;
}

// The text after the prefix becomes the key with its case and underscores kept, so Mixed_Case
// survives whole. The bare prefix leaves no name and is dropped, and the prefix must stand at the
// very start of the variable.
TEST(PasswordManagerVariables, OnlyTheExactPrefixWithANameCounts) {
    const Passwords found = PasswordManager::findUserDefinedPasswordsFromEnv({
        {"QUORVANE_PASSWORD_", "ignored"},
        {"QUORVANE_PASSWORD_stripeKey", "stripe"},
        {"QUORVANE_PASSWORD_Mixed_Case", "kept"},
        {"QUORVANE_PASSWORDS_x", "ignored"},
        {"XQUORVANE_PASSWORD_y", "ignored"},
        {"QUORVANE_DATABASE_PASSWORD", "not prefixed"},
        {"PATH", "/usr/bin"},
    });
    EXPECT_EQ(found, (Passwords{{"stripeKey", "stripe"}, {"Mixed_Case", "kept"}}));
    // Unrelated variables add nothing through the full load either, even when the YAML text is
    // empty.
    EXPECT_TRUE(load("", {{"PATH", "/bin"}, {"HOME", "/root"}}).empty());
}

// An entry is valid only if both key and value are text. An empty value, as in alpha, is null and
// is reported rather than skipped; zeta comes before alpha because the document has them so, not
// by sorting.
TEST(PasswordManagerErrors, InvalidEntriesAreListedByKeyInDocumentOrder) {
    struct Case {
        std::string name;
        std::string yaml;
        std::string expected;
    };
    // In the non-text key case the values are fine and the keys are at fault: 7 is an integer and
    // [a, b] a list, each shown in its text form. The entry good: yes passes because yes is plain
    // text here, not a boolean.
    const Case cases[] = {
        {"number in the run mode's section", "production:\n  database: 12345\n",
         "Invalid password entries in production: database"},
        {"two entries in shared", "shared:\n  zeta: true\n  ok: fine\n  alpha:\n",
         "Invalid password entries in shared: zeta, alpha"},
        {"non-text key", "shared:\n  7: seven\n  ? [a, b]\n  : list\n  good: yes\n",
         "Invalid password entries in shared: 7, [a, b]"},
        {"nested value", "production:\n  database: {value: x}\n",
         "Invalid password entries in production: database"},
    };
    for (const auto& c : cases) {
        try {
            load(c.yaml);
            // A non-fatal failure lets the remaining cases run, where FAIL would return from the
            // test.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const StateError& e) {
            EXPECT_EQ(std::string(e.what()), c.expected) << c.name;
        }
    }
}

TEST(PasswordManagerErrors, ASectionThatIsNotAMappingIsATypeErrorThatHidesItsValue) {
    try {
        load("production: hunter2\n");
        FAIL() << "no error";
    } catch (const TypeError& e) {
        // Comparing the full message proves that only the type is told and that hunter2 does not
        // leak into it.
        EXPECT_EQ(std::string(e.what()),
                  "Invalid type for password section production: expected Map, got String.");
    }
    // The shared section is checked in the same way, even when the run mode has no section of its
    // own.
    EXPECT_THROW(load("shared: [a, b]\n", {}, "staging"), TypeError);
}

// With production selected, the integer in staging and the scalar in development would both be
// errors if read, yet the load succeeds.
TEST(PasswordManagerErrors, SectionsOfOtherRunModesAreNotRead) {
    EXPECT_EQ(load("shared:\n  database: s\nstaging:\n  database: 1\ndevelopment: nonsense\n"),
              (Passwords{{"database", "s"}}));
    // A section whose value is null, whether left blank or written as ~, counts as having no
    // entries and not as a wrong type.
    EXPECT_EQ(load("shared:\nproduction: ~\n"), Passwords{});
}

// Given text directly, the loader treats broken YAML and non-mapping roots as an empty file and
// still applies the environment. Loading from a file is stricter about malformed text, as the next
// test shows.
TEST(PasswordManagerFile, MalformedOrNonMappingTextGivesNoPasswordsAndNoError) {
    const Environment env{{"QUORVANE_SERVICE_SECRET", "from-env"}};
    const Passwords onlyEnv{{"serviceSecret", "from-env"}};
    for (const std::string yaml : {"", "# nothing\n", "shared: [unclosed\n", "- a\n- b\n", "just text\n"})
        EXPECT_EQ(load(yaml, env), onlyEnv) << yaml;
}

// The three states of the path are tried in turn on one project directory: absent, a directory,
// then a malformed file. Only the first may fall back to the environment alone.
TEST(PasswordManagerFile, AMissingFileGivesNoPasswordsButOneThatCannotBeReadIsAnError) {
    const Environment env{{"QUORVANE_SERVICE_SECRET", "from-env"}};
    const Passwords onlyEnv{{"serviceSecret", "from-env"}};
    test::TempDir project("quorvane-passwords");
    const PasswordManager manager("development");
    EXPECT_EQ(manager.loadPasswords(project.path(), env), onlyEnv);
    EXPECT_EQ(PasswordManager("production").loadPasswords(project.path(), env), onlyEnv);

    const std::string file = (project.path() / "config" / "passwords.yaml").string();
    // Making a directory at the file's own path gives a path that exists but cannot be read as
    // text; it also creates the config directory that holds it.
    std::filesystem::create_directories(file);
    try {
        manager.loadPasswords(project.path(), env);
        FAIL() << "a directory in the file's place was read as no passwords";
    } catch (const FileReadError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read " + file + ": it is a directory.");
    }
    // The empty directory must go before a regular file can be written under the same name.
    std::filesystem::remove(file);
    project.write("config/passwords.yaml", "shared: [unclosed\n");
    try {
        manager.loadPasswords(project.path(), env);
        FAIL() << "malformed YAML was read as no passwords";
    } catch (const YamlError& e) {
        // A search with rfind from position 0 matches only at the start, so this checks the prefix
        // and leaves the parser's own details free to change.
        EXPECT_EQ(std::string(e.what()).rfind(file + ": Invalid YAML", 0), 0u) << e.what();
    }
}

TEST(PasswordManagerFile, ReadsConfigPasswordsYamlInTheProjectDirectory) {
    test::TempDir project("quorvane-passwords");
    project.write("config/passwords.yaml", kFile);
    EXPECT_EQ(
        PasswordManager("development").loadPasswords(project.path(), {{"QUORVANE_PASSWORD_extra", "e"}}),
        (Passwords{{"database", "dev-db"},
                   {"serviceSecret", "shared-secret"},
                   {"mailKey", "shared-mail"},
                   {"extra", "e"}}));

    // Declared outside the block so that the result outlives the guard, which ends before the
    // temporary project does.
    Passwords fromCurrentDirectory;
    {
        const test::WorkingDirectoryGuard inProject(project.path());
        EXPECT_NO_THROW(fromCurrentDirectory = PasswordManager("production").loadPasswords());
    }
    // The value prod-redis appears only in the file's production section, so finding it shows that
    // the argument-free call reached this project's file.
    EXPECT_EQ(fromCurrentDirectory.at("redis"), "prod-redis");
}

// Only the named section is returned, with nothing merged from shared, and an absent section gives
// an empty result. A root that is not a mapping likewise yields no passwords and no error.
TEST(PasswordManagerFile, ExtractPasswordsReadsOneSection) {
    const YamlValue document = parseYaml(kFile);
    EXPECT_EQ(PasswordManager::extractPasswords(document, "development"),
              (Passwords{{"database", "dev-db"}}));
    EXPECT_TRUE(PasswordManager::extractPasswords(document, "staging").empty());
    EXPECT_TRUE(PasswordManager("production").loadPasswordsFromMap(YamlValue::string("x"), {}).empty());
}

} // namespace
} // namespace quorvane::shared
