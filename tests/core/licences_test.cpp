/*
 * Checks the licence texts shipped with the assets: the font and icon licences, the third-party
 * notices, and the errors readThirdPartyNotices gives for a missing, empty or unreadable notices
 * file. Texts are read from the source assets folder and decoded strictly as UTF-8. Runs of
 * whitespace are collapsed to one space, so that phrases wrapped across lines still match.
 * parseNotices splits the notices into library entries, licence texts and a front part. The main
 * test then checks each known library's phrases and licence ids, that every referenced id has its
 * text, and that there is no unexpected entry.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <functional>
#include <iterator>

#include "core/model/errors.h"
#include "core/output/assets.h"
#include "core/storage/file_io.h"
#include "support/scoped_env.h"
#include "support/temp_root.h"

namespace kobarun {
namespace {

// A shipped text with its runs of blanks and line ends made one space, so that phrases broken over lines
// are found.
QString shipped(const QString& relative) {
    // The macro is a string literal joined to the slash at compile time, so the file is read from
    // the source tree.
    const std::string bytes = fileio::readFile(QStringLiteral(KOBARUN_ASSETS_SOURCE_DIR "/") + relative);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(QByteArray::fromStdString(bytes));
    // A decoding error only fails the expectation; the decoded text, with replacement characters,
    // is still returned and checked.
    EXPECT_FALSE(utf8.hasError()) << relative.toStdString() << " is not UTF-8";
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // text is const, so a copy takes the replacement.
    return QString(text).replace(blanks, QStringLiteral(" "));
}

// Each missing phrase is reported on its own, so one run lists every gap.
void expectPhrases(const QString& text, const QStringList& phrases, const QString& where) {
    for (const QString& p : phrases)
        EXPECT_TRUE(text.contains(p)) << where.toStdString() << " lacks \"" << p.toStdString() << "\"";
}

TEST(ShippedLicences, FontsCarryTheOpenFontLicenceAndIconsTheApacheLicence) {
    // The fonts' npm package also holds the MIT licence of its JavaScript wrapper; that is not the fonts'.
    const QString ofl = shipped(QStringLiteral("fonts/OFL.txt"));
    expectPhrases(
        ofl,
        {QStringLiteral("Copyright 2014-2021 Adobe (http://www.adobe.com/), with Reserved Font Name 'Source'"),
         QStringLiteral("SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007"),
         QStringLiteral("This Font Software is licensed under the SIL Open Font License, Version 1.1."),
         QStringLiteral("PERMISSION & CONDITIONS"), QStringLiteral("OTHER DEALINGS IN THE FONT SOFTWARE.")},
        QStringLiteral("fonts/OFL.txt"));
    EXPECT_FALSE(ofl.contains(QStringLiteral("MIT License")));
    EXPECT_FALSE(ofl.contains(QStringLiteral("Expo")));

    expectPhrases(shipped(QStringLiteral("icons/LICENSE")),
                  {QStringLiteral("Apache License Version 2.0, January 2004"),
                   QStringLiteral("TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION"),
                   QStringLiteral("END OF TERMS AND CONDITIONS")},
                  QStringLiteral("icons/LICENSE"));
}

// The notices split at their headings: "■ n. name" for a library, "[ID] title" for a licence text.
struct Notices {
    QMap<QString, QString> entries;   // by the name in the heading
    QMap<QString, QString> licences;  // by ID
    QString front;                    // everything before the licence texts
};

// Goes line by line. A licence heading switches to licence mode for the rest of the input, while
// an entry heading starts a new entry only before that point. Every line is appended to the
// current section, and a repeated heading name appends to its earlier section.
Notices parseNotices(const QString& raw) {
    Notices n;
    static const QRegularExpression entry(QStringLiteral("^■ \\d+\\. (.+)$"));
    static const QRegularExpression licence(QStringLiteral("^\\[([A-Za-z0-9.-]+)\\] "));
    QString* current = nullptr;
    // This is never reset, so an entry-shaped line inside a licence text stays part of that text.
    bool inLicences = false;
    for (const QString& line : raw.split(QLatin1Char('\n'))) {
        if (const auto l = licence.match(line); l.hasMatch()) {
            inLicences = true;
            current = &n.licences[l.captured(1)];
        } else if (const auto m = entry.match(line); m.hasMatch() && !inLicences) {
            current = &n.entries[m.captured(1)];
        }
        // front keeps every line before the first licence heading, entries included, so the
        // reference scan below sees each id the entries name.
        if (!inLicences) n.front += line + QLatin1Char('\n');
        // The heading line itself goes into its own section, so each entry contains its own
        // License line and bracketed ids. Lines before the first heading belong to no section.
        if (current) *current += line + QLatin1Char('\n');
    }
    // Whitespace is collapsed only after splitting, because the split needs the original line
    // ends.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    n.front.replace(blanks, QStringLiteral(" "));
    for (QString& s : n.entries) s.replace(blanks, QStringLiteral(" "));
    for (QString& s : n.licences) s.replace(blanks, QStringLiteral(" "));
    return n;
}

TEST(ShippedLicences, NoticesNameEveryShippedLibraryWithItsLicenceText) {
    const std::string bytes = fileio::readFile(QStringLiteral(KOBARUN_ASSETS_SOURCE_DIR "/THIRD-PARTY-NOTICES.txt"));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString raw = utf8(QByteArray::fromStdString(bytes));
    // There is no point parsing a text that failed to decode.
    ASSERT_FALSE(utf8.hasError()) << "the notices are not UTF-8";
    const Notices n = parseNotices(raw);

    // Key phrases of each licence text given once at the end.
    const QMap<QString, QStringList> licenceText{
        {"MIT",
         {"Permission is hereby granted, free of charge",
          "The above copyright notice and this permission notice "
          "shall be included in all copies or substantial "
          "portions of the Software."}},
        {"FTL",
         {"The FreeType Project LICENSE", "2. Redistribution",
          "the software is based in part of the work of the FreeType Team"}},
        {"bzip2",
         {"The origin of this software must not be misrepresented",
          "The name of the author may not be used to endorse or promote products"}},
        {"Apache-2.0",
         {"Apache License Version 2.0, January 2004", "TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION",
          "END OF TERMS AND CONDITIONS"}},
        {"MPL-1.1", {"MOZILLA PUBLIC LICENSE Version 1.1", "EXHIBIT A -Mozilla Public License."}},
        {"MPL-2.0", {"Mozilla Public License Version 2.0", "Exhibit A - Source Code Form License Notice"}},
        {"LGPL-2.1",
         {"GNU LESSER GENERAL PUBLIC LICENSE Version 2.1, February 1999", "6. As an exception to the Sections above",
          "END OF TERMS AND CONDITIONS"}},
        {"LGPL-3.0",
         {"GNU LESSER GENERAL PUBLIC LICENSE Version 3, 29 June 2007",
          "incorporates the terms and conditions of version 3 of the GNU General Public License",
          "4. Combined Works."}},
        {"GPL-3.0", {"GNU GENERAL PUBLIC LICENSE Version 3, 29 June 2007", "END OF TERMS AND CONDITIONS"}},
    };
    struct Library {
        const char* name;        // as its heading names it
        QStringList licences;    // licence texts it refers to
        QStringList ownPhrases;  // in its own entry: copyright lines and licences given there
    };
    const Library libraries[] = {
        {"Qt 6", {"LGPL-3.0", "GPL-3.0"}, {"Qt SVG", "The Qt Company Ltd.", "https://download.qt.io/"}},
        {"cairo", {"LGPL-2.1", "MPL-1.1"}, {"Keith Packard", "https://cairographics.org/releases/"}},
        {"Pango", {"LGPL-2.1"}, {"Red Hat", "https://download.gnome.org/sources/pango/"}},
        {"GLib", {"LGPL-2.1"}, {"Peter Mattis", "https://download.gnome.org/sources/glib/"}},
        {"HarfBuzz",
         {},
         {"Behdad Esfahbod",
          "Permission is hereby granted, without written agreement and without license or royalty fees"}},
        {"Fontconfig",
         {},
         {"Keith Packard",
          "Permission to use, copy, modify, distribute, and sell this software and its documentation"}},
        {"FreeType", {"FTL"}, {"David Turner, Robert Wilhelm, and Werner Lemberg", "FreeType Team"}},
        {"FriBidi", {"LGPL-2.1"}, {"Behdad Esfahbod", "Dov Grobgeld"}},
        {"pixman", {}, {"Permission is hereby granted, free of charge", "Keith Packard"}},
        {"libpng", {}, {"PNG Reference Library License version 2", "The PNG Reference Library Authors"}},
        {"Expat", {"MIT"}, {"Thai Open Source Software Center Ltd and Clark Cooper"}},
        {"zlib",
         {},
         {"Jean-loup Gailly and Mark Adler", "This software is provided 'as-is', without any express or implied"}},
        {"bzip2", {"bzip2"}, {"Julian R Seward"}},
        {"Brotli", {"MIT"}, {"the Brotli Authors"}},
        {"PCRE2",
         {},
         {"University of Cambridge", "Redistribution and use in source and binary forms",
          "EXEMPTION FOR BINARY LIBRARY-LIKE PACKAGES"}},
        {"libffi", {"MIT"}, {"Anthony Green"}},
        {"GNU libintl (gettext)", {"LGPL-2.1"}, {"Free Software Foundation"}},
        {"GNU libiconv", {"LGPL-2.1"}, {"Free Software Foundation", "https://ftp.gnu.org/pub/gnu/libiconv/"}},
        {"dirent (for Microsoft Visual Studio)", {"MIT"}, {"Toni Ronkko"}},
        {"libzip",
         {},
         {"Dieter Baron and Thomas Klausner", "Redistribution and use in source and binary forms",
          "The names of the authors may not be used to endorse"}},
        {"OpenSSL 3", {"Apache-2.0"}, {"The OpenSSL Project Authors"}},
        {"libjpeg-turbo",
         {},
         {"based in part on the work of the Independent JPEG Group", "Thomas G. Lane, Guido Vollbeding",
          "Neither the name of the libjpeg-turbo Project", "This software is provided 'as-is'"}},
        {"libxlsxwriter",
         {"MPL-2.0"},
         {"John McNamara", "Redistributions in binary form must reproduce the above copyright notice", "Gilles Vollant",
          "Tmpfileplus", "Alexander Peslyak", "Niels Provos"}},
        {"nlohmann/json", {"MIT"}, {"Niels Lohmann"}},
        {"Noto Sans JP",
         {},
         {"Copyright 2014-2021 Adobe (http://www.adobe.com/), with Reserved Font Name 'Source'",
          "SIL OPEN FONT LICENSE Version 1.1", "OTHER DEALINGS IN THE FONT SOFTWARE."}},
        {"Material Design icons", {"Apache-2.0"}, {"Google"}},
    };
    // For each library, its entry must exist, hold a License: line and contain its own phrases.
    // Each licence id it cites must appear in brackets in the entry and be given, with its key
    // phrases, among the licence texts.
    for (const Library& lib : libraries) {
        const QString name = QString::fromUtf8(lib.name);
        ASSERT_TRUE(n.entries.contains(name)) << "no entry for " << lib.name;
        const QString& text = n.entries[name];
        EXPECT_TRUE(text.contains(QStringLiteral("License: "))) << lib.name;
        expectPhrases(text, lib.ownPhrases, name);
        for (const QString& id : lib.licences) {
            EXPECT_TRUE(text.contains(QLatin1Char('[') + id + QLatin1Char(']')))
                << lib.name << " names no " << id.toStdString();
            // Stops the test when a cited id has no key phrases listed here.
            ASSERT_TRUE(licenceText.contains(id)) << id.toStdString();
            expectPhrases(n.licences.value(id), licenceText[id], QLatin1Char('[') + id + QLatin1Char(']'));
        }
    }
    // Together with the lookups above, a matching count means the notices hold exactly these
    // entries.
    EXPECT_EQ(std::size_t(n.entries.size()), std::size(libraries)) << "an entry this test does not know";

    // Every licence the entries refer to is given.
    static const QRegularExpression ref(QStringLiteral("\\[([A-Za-z0-9.-]+)\\]"));
    // Only the front part is scanned, so brackets inside a licence text are not taken for
    // references.
    for (auto it = ref.globalMatch(n.front); it.hasNext();) {
        const QString id = it.next().captured(1);
        EXPECT_TRUE(n.licences.contains(id)) << "[" << id.toStdString() << "] is referred to but not given";
    }
    // The LGPL's terms for a program using the library: replacing it and getting its source.
    expectPhrases(n.front,
                  {QStringLiteral("dynamic link libraries"), QStringLiteral("complete corresponding source code")},
                  QStringLiteral("the notices"));
}

// The real assets must load first. Then each case points KOBARUN_ASSETS_DIR at a fresh temporary
// folder. It expects either the written text back or a FormatError whose message starts with the
// case's text and names the file's location.
TEST(ShippedLicences, ReadingTheNoticesSaysWhatIsWrong) {
    EXPECT_TRUE(readThirdPartyNotices().contains(QStringLiteral("■ 1. Qt 6")));

    struct Case {
        const char* name;
        std::function<void(const testing::TempRoot&)> prepare;
        const char* message;  // start of the error, or empty when the text is read
    };
    // A folder in place of the file must give the unreadable error, not the missing one.
    // Whitespace alone counts as empty.
    const Case cases[] = {
        {"missing", [](const testing::TempRoot&) {}, "ライセンス情報のファイルが見つかりません。"},
        {"empty", [](const testing::TempRoot& r) { r.write("THIRD-PARTY-NOTICES.txt", " \n\n"); },
         "ライセンス情報のファイルが空です。"},
        {"a folder", [](const testing::TempRoot& r) { QDir().mkpath(r.file("THIRD-PARTY-NOTICES.txt")); },
         "ライセンス情報のファイルを読み込めません。"},
        {"present", [](const testing::TempRoot& r) { r.write("THIRD-PARTY-NOTICES.txt", "■ 1. テスト\n"); }, ""},
    };
    for (const Case& c : cases) {
        // The folder and the environment setting are both scoped to one loop pass, so the cases
        // cannot see each other's files.
        const testing::TempRoot assets;
        testing::ScopedEnv env("KOBARUN_ASSETS_DIR", assets.path().toUtf8());
        c.prepare(assets);
        // The location is compared in native separators, the form the message is expected to use.
        const QString where = QDir::toNativeSeparators(assets.file("THIRD-PARTY-NOTICES.txt"));
        // An empty message marks the case whose text is read back unchanged.
        if (!*c.message) {
            EXPECT_EQ(readThirdPartyNotices(), QStringLiteral("■ 1. テスト\n")) << c.name;
            continue;
        }
        // Reaching ADD_FAILURE means nothing was thrown; an exception of another type escapes the
        // catch and fails the test.
        try {
            readThirdPartyNotices();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const FormatError& e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.message))) << c.name << ": " << e.what();
            EXPECT_TRUE(e.message().contains(QStringLiteral("場所: ") + where)) << c.name << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace kobarun
