// Checks the shipped language document: structure, keys, placeholders and the fixed German/English texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/TempDir.h"

namespace {

// The German and English texts are fixed by the product; every other language translates them.
struct FixedText {
    // The numeric text id, kept as a string exactly as it appears in the key attribute.
    std::string_view key;
    std::string_view de;
    std::string_view en;
};

// Listed in ascending numeric key order. The key test asserts this order and expects English to
// hold exactly these keys in it, so a new key goes here in its sorted place.
constexpr FixedText kFixedTexts[] = {
    {"118", "Update", "Update"},
    {"355", "Abbrechen", "Cancel"},
    {"391", "Passwort", "Password"},
    {"443", "Status", "Status"},
    {"565", "OK", "OK"},
    {"578", "Updatelevel", "Update Level"},
    {"908", "Zurück", "Back"},
    {"1154", "Bereit", "Ready"},
    {"5213", "Größe", "Size"},
    {"5220", "Benutzername", "User name"},
    {"6039", "Zeit", "Time"},
    {"6623", "Verzeichnis wählen", "Select Directory"},
    {"6852", "Fortsetzen", "Continue"},
    {"9694", "Internet Zugangsdaten", "Access data for Internet"},
    {"10104", "Firmenkennung", "Company ID"},
    {"12427", "Zugangsdaten", "Account data"},
    {"12659", "Passwort vergessen", "Password forgotten"},
    {"12667", "Download", "Download"},
    {"13197", "Download ist in Bearbeitung, bitte warten . . .", "Download in progress, please wait . . ."},
    {"13303", "Bereinigen", "Reset"},
    {"13345", "Entpacken", "Unpacking"},
    {"13880", "Verzeichnis für den Download", "Download path"},
    {"14524", "Download abgeschlossen. Die Installation steht im Ordner \"%s\" zur Verfügung.",
     "Download completed. The installation is available in the \"%s\" folder."},
    {"14525", "Download der Installation mit Update %d gestartet.",
     "Download of the installation with update %d started."},
    {"14526", "Download der Installation mit Update %d unterbrochen",
     "Download of the installation with update %d stopped."},
    {"14527", "Ein Fehler ist aufgetreten!", "An error has occurred!"},
    {"14528", "Entpacken der Datei wird durchgeführt.", "The file is being unpacked."},
    {"14529", "Geschwindigkeit", "Speed"},
    {"14530", "Internet Zugangsdaten benötigt", "Access data for Internet required"},
    {"14531", "Bitte prüfen Sie Ihre Zugangsdaten!", "Please check your account data!"},
    {"14532", "Kein Download verfügbar", "No download available"},
    {"14533", "Nicht genügend Speicherplatz vorhanden! Es werden %s benötigt!",
     "Not enough storage space available! %s are required!"},
    {"14534", "Pausieren", "Halt"},
    {"14535", "Programm beenden", "Exit program"},
    {"14536", "Prüfen", "Verify"},
    {"14537", "Prüfung der Datei wird durchgeführt.", "File check is performed."},
    {"14538", "Installation mit Updatestand %d verfügbar.", "Installation with update level %d available."},
    {"14539", "Wollen Sie wirklich abbrechen?", "Are you sure you want to abort?"},
    {"14540", "Fertig", "Finished"},
    {"14541", "Es ist ein Problem mit der Internetverbindung aufgetreten",
     "There has been a problem with the Internet connection"},
    {"14542", "Es ist ein Problem am Server aufgetreten", "A problem has occurred on the server"},
    {"14543", "Ordner öffnen", "Open folder"},
    {"14544", "Unterbrechen", "Suspend"},
    {"14545", "Verbleibende Zeit", "Remaining time"},
    {"14546", "Das angegebene Verzeichnis existiert nicht", "The specified directory does not exist"},
    {"14780", "Inhalt", "Content"},
    {"14781", "Programmupdate: Version %VERSION% - %UPD%", "Program update: Version %VERSION% - %UPD%"},
    {"14782", "%VARIANTTEXT% - Updatestand %UPD%", "%VARIANTTEXT% - Update status %UPD%"},
    {"14813", "Gesamtgröße", "Total Size"},
    {"14814", "Entschlüsseln", "Decrypt"},
    {"14815",
     "Beachten Sie, dass beim Starten dieses Downloads alle Inhalte aus vorherigen DVD-Downloads im "
     "Zielverzeichnis überschrieben werden.",
     "Note that starting this download will overwrite all content from previous DVD downloads in the "
     "destination directory."},
    {"14816", "Hinweis", "Note"},
    {"14934", "Es wurden keine Daten für eine Marke ausgewählt. Wollen Sie wirklich ohne Daten fortfahren?",
     "No data was selected for one brand. Are you sure you want to continue without data?"},
    {"14935",
     "Bitte wählen Sie die Inhalte aus, die Sie herunterladen möchten. Zur späteren Nutzung ist eine "
     "ORVA-Lizenz für die jeweilige Marke erforderlich.",
     "Please select the content you want to download. For later use ORVA license for the respective brand is "
     "required."},
    {"14938",
     "Die installierte Windows-Version wird nicht von %s unterstützt. Ein Download ist daher nicht möglich.",
     "The installed version of Windows is not supported by %s. Download is therefore not possible."},
};

// The expected iso attributes, in document order. A longer list fails to compile, and a shorter
// one leaves empty trailing entries that make the order test fail.
constexpr std::array<std::string_view, 29> kLanguageOrder = {
    "DE", "CS", "DA", "EL", "EN", "US", "ES", "ET", "IR", "FI", "FR", "HR", "HU", "IT", "JA",
    "KO", "NL", "NO", "PL", "PT", "BR", "RO", "RU", "SK", "SL", "SV", "TR", "ZH", "ZH2"};

// These must be the very first bytes of the file; starts_with fails if a BOM or whitespace comes
// before them.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// WENDRA_SOURCE_DIR must be defined by the build. The test reads the copy in the source tree.
std::filesystem::path DocumentPath() {
    return std::filesystem::path(WENDRA_SOURCE_DIR) / "data" / "language.xml";
}

struct LoadedDocument {
    std::string bytes;
    pugi::xml_document doc;
    pugi::xml_parse_result result;
};

// Read and parsed once per test process, and shared by every later call. A parse failure is not
// thrown here; it is kept in result, reported by the first test, and leaves later tests an empty
// tree.
const LoadedDocument& Document() {
    static const LoadedDocument loaded = [] {
        LoadedDocument d;
        // The raw bytes are kept next to the tree for the declaration and UTF-8 checks, which
        // pugixml's parsed form cannot answer.
        d.bytes = wendra::test::ReadFileBytes(DocumentPath());
        d.result =
            d.doc.load_buffer(d.bytes.data(), d.bytes.size(), pugi::parse_default, pugi::encoding_utf8);
        return d;
    }();
    return loaded;
}

// Only element children count, so comments and whitespace between languages are skipped. Element
// names are checked by the order test, not here.
std::vector<pugi::xml_node> Languages() {
    std::vector<pugi::xml_node> languages;
    for (pugi::xml_node node : Document().doc.child("root").children()) {
        if (node.type() == pugi::node_element) languages.push_back(node);
    }
    return languages;
}

std::vector<pugi::xml_node> TextNodes(pugi::xml_node language) {
    std::vector<pugi::xml_node> texts;
    for (pugi::xml_node node : language.children()) {
        if (node.type() == pugi::node_element) texts.push_back(node);
    }
    return texts;
}

// Collects the texts of every language with that iso; if a key repeats, the last text wins.
// child_value gives the first text child, so a text holding only an element maps to an empty
// string.
std::map<std::string, std::string> TextsOf(std::string_view iso) {
    std::map<std::string, std::string> texts;
    for (pugi::xml_node language : Languages()) {
        if (iso != language.attribute("iso").value()) continue;
        for (pugi::xml_node text : TextNodes(language))
            texts[text.attribute("key").value()] = text.child_value();
    }
    return texts;
}

// Every '%' must start one of the placeholders the program fills in; anything else is kept as an
// odd token so that a stray conversion makes the comparison with English fail.
std::vector<std::string> Placeholders(std::string_view text) {
    static constexpr std::string_view kKnown[] = {"%s", "%d", "%VERSION%", "%UPD%", "%VARIANTTEXT%"};
    std::vector<std::string> found;
    // pos moves past each whole token, so the closing % of "%UPD%" never starts a second match.
    for (std::size_t pos = text.find('%'); pos != std::string_view::npos; pos = text.find('%', pos)) {
        const std::string_view rest = text.substr(pos);
        const auto* known = std::find_if(std::begin(kKnown), std::end(kKnown),
                                         [&](std::string_view token) { return rest.starts_with(token); });
        // An unknown token takes the % plus one following character, or only the % at the end of
        // the text. For example, "100% %s" yields "stray % " and then "%s".
        const std::size_t length =
            known != std::end(kKnown) ? known->size() : std::min<std::size_t>(2, rest.size());
        found.emplace_back(known != std::end(kKnown) ? std::string(*known)
                                                     : "stray " + std::string(rest.substr(0, length)));
        pos += length;
    }
    // Sorting makes the comparison ignore order, since a translation may move placeholders around,
    // while repeated placeholders still count.
    std::sort(found.begin(), found.end());
    return found;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        // ASCII is a single byte with no further checks.
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
            min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
            min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        // True when fewer than extra bytes follow the lead. It is written as a subtraction, which
        // cannot underflow because i < size.
        if (extra >= bytes.size() - i) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // min rejects overlong forms: C0 AF decodes to 0x2F, which is below 0x80. ED A0 80 decodes
        // to 0xD800, a surrogate.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

TEST(LanguageDocumentTest, IsPlainUtf8WithDeclarationAndParses) {
    const LoadedDocument& d = Document();
    // Checks the raw bytes, because the parsed tree no longer shows a BOM or what came before the
    // declaration.
    EXPECT_TRUE(d.bytes.starts_with(kDeclaration)) << "no BOM, UTF-8 declaration first";
    EXPECT_TRUE(IsValidUtf8(d.bytes));
    // Reports pugixml's description and byte offset so a broken document can be located.
    ASSERT_TRUE(d.result) << d.result.description() << " at offset " << d.result.offset;
    EXPECT_STREQ(d.doc.document_element().name(), "root");
}

TEST(LanguageDocumentTest, HoldsTheLanguagesInOrder) {
    std::vector<std::string> found;
    for (pugi::xml_node language : Languages()) {
        EXPECT_STREQ(language.name(), "language");
        found.emplace_back(language.attribute("iso").value());
    }
    // Compares whole lists, so a missing, extra or swapped language all fail.
    EXPECT_EQ(found, std::vector<std::string>(kLanguageOrder.begin(), kLanguageOrder.end()));
}

TEST(LanguageDocumentTest, EveryLanguageHasExactlyTheEnglishKeysInOrder) {
    std::vector<std::string> expected;
    for (const FixedText& fixed : kFixedTexts)
        expected.emplace_back(fixed.key);
    // Compares with stoi, so keys must be decimal and "908" sorts before "1154". Plain string
    // order would put them the other way round.
    ASSERT_TRUE(std::is_sorted(
        expected.begin(), expected.end(),
        [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); }));

    std::vector<std::string> english;
    for (pugi::xml_node language : Languages()) {
        if (std::string_view("EN") == language.attribute("iso").value()) {
            for (pugi::xml_node text : TextNodes(language))
                english.emplace_back(text.attribute("key").value());
        }
    }
    // English is the reference order; if it differs from the fixed table, comparing other
    // languages against it means nothing, hence ASSERT.
    ASSERT_EQ(english, expected);

    for (pugi::xml_node language : Languages()) {
        std::vector<std::string> keys;
        for (pugi::xml_node text : TextNodes(language)) {
            EXPECT_STREQ(text.name(), "text") << language.attribute("iso").value();
            keys.emplace_back(text.attribute("key").value());
        }
        // Every language, English included, must list the same keys in the same order as English.
        EXPECT_EQ(keys, english) << "language " << language.attribute("iso").value();
    }
}

TEST(LanguageDocumentTest, TextsAreNonEmptyPlainText) {
    for (pugi::xml_node language : Languages()) {
        for (pugi::xml_node text : TextNodes(language)) {
            const std::string where =
                std::string(language.attribute("iso").value()) + " " + text.attribute("key").value();
            const std::string_view value = text.child_value();
            EXPECT_FALSE(value.empty()) << where;
            // find_child rejects markup nested inside a text.
            EXPECT_FALSE(text.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }))
                << where;
            // The whitespace checks use front() and back(), which must not be called on an empty
            // text.
            if (value.empty()) continue;
            EXPECT_FALSE(value.front() == ' ' || value.front() == '\n' || value.front() == '\t') << where;
            EXPECT_FALSE(value.back() == ' ' || value.back() == '\n' || value.back() == '\t') << where;
        }
    }
}

// Compares sorted placeholder lists key by key. A translation that drops %s, or turns %d into %u,
// gives a different list.
TEST(LanguageDocumentTest, EveryTextCarriesTheEnglishPlaceholders) {
    const std::map<std::string, std::string> english = TextsOf("EN");
    ASSERT_FALSE(english.empty());
    for (std::string_view iso : kLanguageOrder) {
        for (const auto& [key, text] : TextsOf(iso)) {
            const auto en = english.find(key);
            if (en == english.end()) continue;  // reported by the key test
            EXPECT_EQ(Placeholders(text), Placeholders(en->second)) << iso << " " << key << ": " << text;
        }
    }
}

TEST(LanguageDocumentTest, PlaceholderScanRejectsStrayConversions) {
    // Known tokens come back sorted by byte value, so "%UPD%" sorts before "%s".
    EXPECT_EQ(Placeholders("%VARIANTTEXT% - %UPD% %s"),
              (std::vector<std::string>{"%UPD%", "%VARIANTTEXT%", "%s"}));
    // "100% %s" gives a stray token that "100 %s" lacks.
    EXPECT_NE(Placeholders("100% %s"), Placeholders("100 %s"));
    EXPECT_NE(Placeholders("%u"), Placeholders("%d"));
    // Without its closing %, "%VERSION" is read as the stray token "%V".
    EXPECT_NE(Placeholders("%VERSION"), Placeholders("%VERSION%"));
}

TEST(LanguageDocumentTest, Utf8CheckRejectsLatin1AndOverlongBytes) {
    // Two-byte and three-byte sequences, all complete and minimal.
    EXPECT_TRUE(
        IsValidUtf8("Gr\xC3\xB6\xC3\x9F"
                    "e \xE6\x9B\xB4\xE6\x96\xB0"));
    // Latin-1 bytes: 0xF6 claims three continuation bytes, and only three bytes remain in total,
    // so the length check fails.
    EXPECT_FALSE(
        IsValidUtf8("Gr\xF6\xDF"
                    "e"));
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));
    // A three-byte lead with only one continuation byte before the end.
    EXPECT_FALSE(IsValidUtf8("ab\xE6\x9B"));
}

TEST(LanguageDocumentTest, GermanAndEnglishTextsAreTheFixedOnes) {
    const std::map<std::string, std::string> german = TextsOf("DE");
    const std::map<std::string, std::string> english = TextsOf("EN");
    for (const FixedText& fixed : kFixedTexts) {
        const std::string key(fixed.key);
        // ASSERT stops the test on a missing key, so at() below never throws.
        ASSERT_TRUE(german.contains(key)) << key;
        ASSERT_TRUE(english.contains(key)) << key;
        EXPECT_EQ(german.at(key), fixed.de) << key;
        EXPECT_EQ(english.at(key), fixed.en) << key;
    }
}

// The product name in the content-selection text, and the quoted folder placeholder in the
// completion text, must survive every translation.
TEST(LanguageDocumentTest, ProductNameAndQuotedFolderStayInEveryLanguage) {
    for (std::string_view iso : kLanguageOrder) {
        const std::map<std::string, std::string> texts = TextsOf(iso);
        ASSERT_TRUE(texts.contains("14935") && texts.contains("14524")) << iso;
        EXPECT_NE(texts.at("14935").find("ORVA"), std::string::npos) << iso;
        EXPECT_NE(texts.at("14524").find("\"%s\""), std::string::npos) << iso;
    }
}

}  // namespace
