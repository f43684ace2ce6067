// The compiled-in Japanese catalog: loaded under its resource name, it holds exactly
// the interface texts, and the untranslated ones fall back to their source text. Qt's
// own catalogue, loaded beside it, translates the standard buttons and dialogs.

#include "app/startup.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

// Compares the translations the running application gives with the expected Japanese, and checks
// the structure of the XML they are kept in. One translator, loaded and installed before the first
// test, serves the whole run: a table of rows goes through the application-wide lookup, while a
// few texts are asked of the translator directly, to tell a real entry from a fallback. Qt's own
// catalogue is installed for part of one test and taken out again. The XML check reads the source
// file from disk and needs no translator.
class TestTranslations : public QObject
{
    Q_OBJECT

    QTranslator translator;

private Q_SLOTS:
    // Qt Test runs this before the other slots and executes none of them if it fails, so no lookup
    // is tried without the catalogue.
    void initTestCase()
    {
        // The same call as start-up makes: a resource name, with Qt's default suffix.
        QVERIFY(translator.load(QStringLiteral(":quarvel_ja_JP"),
                                QCoreApplication::applicationDirPath(), QString(), QString()));
        // Installing does not transfer ownership: the application keeps a pointer to the member,
        // which therefore has to live as long as the tests.
        QVERIFY(QCoreApplication::installTranslator(&translator));
    }

    // Qt Test pairs this with catalog() by the _data suffix and runs that slot once per row added
    // here.
    void catalog_data()
    {
        // The column names and types must agree with the QFETCH lines in catalog(), which look
        // them up by name at run time.
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("shown");
        const struct
        {
            // All three are UTF-8. A translation may reorder placeholders, since arg() goes by
            // number: "Loaded %1 channels and %2 modes from %3." has %3 first in Japanese. Where
            // shown equals source, the row passes with or without an entry.
            const char *context, *source, *shown;
        } rows[] = {
            {"Session", "Can't open Modes File [%1].", "モード定義ファイル[%1]が読めません。"},
            {"Body", "Capture\n%1", "現在値取込\n%1"},
            {"Body", "Ch", "チャンネル"},
            {"Body", "Current", "現在値"},
            {"Body", "Driver", "ドライバ"},
            {"Body", "Group", "グループ"},
            {"Body", "ID", "ID"},
            {"Body", "Load Mode Def", "モード定義読込"},
            {"Body", "Mode %1", "モード: %1"},
            {"Body", "Mode Change", "モード変更実行"},
            {"Body", "Quarvel", "Quarvel"},
            {"Body", "Name", "名称"},
            {"Body", "Save Mode Def", "モード定義保存"},
            {"Body", "Show Log", "ログ表示"},
            {"Body", "Show Stars", "Stars状態表示"},
            {"Body", "ToBe", "設定(する)値"},
            {"Body", "Use", "使用"},
            {"ChangePlanDialog", "not selected", "未選択"},
            {"HeadlessRun", "No channel has the ID %1.", "ID %1 のチャンネルはありません。"},
            {"Session", "Loaded %1 channels and %2 modes from %3.",
             "%3から%1チャンネル、%2モードを読み込みました。"},
            {"Session", "%1 lines of %2 were not understood and were skipped: lines %3",
             "%2の%1行は解釈できないため読み飛ばしました: %3行目"},
            {"Session", "%1 is listed twice: rows %2 and %3.",
             "%1が2回定義されています: %2行目と%3行目。"},
            {"Body", "Capture of %1 left %2 channels as they were (not read): %3.",
             "%1の現在値取込で%2チャンネルは元の値のままです (未読込): %3。"},
            {"Body", "%1 already exists.\nDo you want to replace it?",
             "%1は既に存在します。\n置き換えますか?"},
            {"ChangeEngine", "Mode change abandoned: no report from %1.",
             "モード変更を中止しました: %1から報告がありません。"},
            {"ChangeEngine", "Mode change stopped: not connected to Stars.",
             "モード変更を停止しました: Starsに接続されていません。"},
            {"ChangeEngine", "Mode change waiting for a report from %1 (%2 s).",
             "モード変更は%1からの報告を待っています (%2 秒)。"},
            {"FileRead", "not a regular file", "通常のファイルではありません"},
            {"Body", "Preview Change", "変更内容確認"},
            {"ChangePlanDialog", "Mode Change Plan", "モード変更計画"},
            {"RemoteControl", "%1 refused for %2: not in REMOTE_CONTROL.",
             "%2からの%1を拒否しました: REMOTE_CONTROLにありません。"},
            {"StarsClient",
             "Stars closed the connection after the key: the key was probably refused "
             "(KEY_ON_STARS %1).",
             "キー送信後にStarsが接続を切断しました: キーが拒否された可能性があります "
             "(KEY_ON_STARS %1)。"},
            {"StarsClient", "Stars refused the connection: %1", "Starsが接続を拒否しました: %1"},
            {"StarsClient", "Can't connect to Stars [%1]: %2; trying again every %3 s.",
             "Starsに接続できません [%1]: %2。%3 秒ごとに再接続を試みます。"},
            {"StarsClient", "Connection to Stars lost [%1]: %2; trying again every %3 s.",
             "Starsとの接続が切れました [%1]: %2。%3 秒ごとに再接続を試みます。"},
            {"StarsClient", "Connected to Stars again.", "Starsに再接続しました。"},
            {"ConnectStat", "Connect", "接続(する)"},
            {"ConnectStat", "Connected", "既接続"},
            {"ConnectStat", "Connecting", "接続中"},
            {"ConnectStat", "Disconnect", "切断(する)"},
            {"ConnectStat", "Disconnected", "切断状態"},
            {"LogArea", "Keep at End", "最終行維持"},
            {"LogArea", "Log Area", "ログ表示"},
            {"LogArea", "Verbose", "詳細"},
            {"LogArea", "Write To", "書出し"},
            {"Stars", "6057", "6057"},
            {"Stars", "Action", "Action"},
            {"Stars", "Connect", "接続(する)"},
            {"Stars", "Disconnected", "切断状態"},
            {"Stars", "Host", "サーバ IP"},
            {"Stars", "Key File Name", "キーファイル名"},
            {"Stars", "Name on Stares", "Stars 上の呼称"},
            {"Stars", "Port", "ポート"},
            {"Stars", "Stars Settings", "Stars 設定"},
            {"Stars", "Stars:", "Stars:"},
            {"Stars", "Status", "状態"},
            {"Stars", "localhost", "localhost"},
            {"Stars", "pMuldrex", "pMuldrex"},
            {"Stars", "pMuldrex.key", "pMuldrex.key"},
            {"Body", "Undo Last Change", "直前の変更を元に戻す"},
            {"Body", "History", "履歴"},
            {"HistoryWindow", "Change History", "変更履歴"},
            {"HistoryWindow", "Save Picture…", "画像を保存…"},
            {"HistoryWindow", "Batch %1", "バッチ %1"},
            {"Body", "Load CSV File", "CSV ファイル読込"},
            {"Body", "CSV Files (*.csv)", "CSV ファイル (*.csv)"},
            {"Body", "Plan of mode %1 (file %2)", "モード%1の計画 (ファイル %2)"},
            {"ChangeStatus", "Verifying · waiting %1 s for %2", "確認中 · %2を%1 秒待機中"},
            {"ChangeStatus", "Batch %1 of %2 · %3 of %4 channels sent",
             "バッチ %1/%2 · %4チャンネル中%3チャンネル送信済"},
            {"ChangeStatus", "In no mode (closest: %1, %2 of %3).",
             "どのモードでもありません (最も近いのは%1、%3中%2)。"},
            {"ChangeStatus", "Not connected to Stars: the values shown are the last ones read.",
             "Starsに接続されていません: 表示は最後に読んだ値です。"},
            // Lookups are exact: another context, or another spelling, is not translated.
            {"Stars", "Name on Stars", "Name on Stars"},
            {"Body", "Connect", "Connect"},
            {"Body", "mode %1", "mode %1"},
            {"Body", "Compare…", "比較…"},
            {"CompareDialog", "Only differences", "相違のみ"},
            {"CompareDialog", "Use as ToBe", "設定値に使用"},
            {"Comparison", "%1: %2 of %3 channels match, %4 differ",
             "%1: %3 チャンネル中 %2 が一致、%4 が相違"},
            {"Comparison", ", largest Δ %1 at %2.", "、最大の Δ は %2 の %1。"},
        };
        // The context is part of the row's tag because a source can recur: "Connect" appears under
        // ConnectStat, Stars and Body. The source is passed as an argument, so its own % signs are
        // not taken as format directives.
        for (const auto &r : rows)
            QTest::addRow("%s/%s", r.context, r.source)
                << QString::fromUtf8(r.context) << QString::fromUtf8(r.source)
                << QString::fromUtf8(r.shown);
    }

    void catalog()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, shown);
        // No number is passed and arg() is not called, so placeholders are compared unfilled:
        // "Mode %1" must give "モード: %1". The temporary byte arrays live until the full expression
        // ends, which keeps both pointers valid during the lookup.
        QCOMPARE(
            QCoreApplication::translate(context.toUtf8().constData(), source.toUtf8().constData()),
            shown);
    }

    // Only the entries that carry a translation are in the catalog: the "none" rows fall back.
    void untranslatedEntriesCarryNothing()
    {
        // Asked directly, a translator returns an empty string for a missing entry, where
        // QCoreApplication::translate() would return the source text and hide the difference.
        QVERIFY(translator.translate("Body", "Quarvel").isEmpty());
        QVERIFY(translator.translate("Stars", "localhost").isEmpty());
        // This entry does exist, with a translation equal to its source, so the result is not
        // empty.
        QCOMPARE(translator.translate("Body", "ID"), QStringLiteral("ID"));
    }

    // The buttons of every question, in English until Qt's catalogue is installed.
    void qtCatalogueTranslatesStandardButtons()
    {
        // Each call builds a new box, so its texts come from the translators installed at that
        // moment. Looking buttons up by role keeps the order fixed, whatever order the platform's
        // style lays them out in.
        const auto buttonTexts = [] {
            const QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No |
                                       QDialogButtonBox::Cancel | QDialogButtonBox::Save);
            QStringList texts;
            for (const auto which : {QDialogButtonBox::Yes, QDialogButtonBox::No,
                                     QDialogButtonBox::Cancel, QDialogButtonBox::Save})
                texts << box.button(which)->text();
            return texts;
        };
        // The baseline in English shows that the Japanese texts further down come from the
        // catalogue loaded here and not from one already active.
        QCOMPARE(buttonTexts(), (QStringList{"&Yes", "&No", "Cancel", "Save"}));

        QTranslator qt;
        QVERIFY(loadQtJapanese(qt));
        QVERIFY(QCoreApplication::installTranslator(&qt));
        // Both results are taken while Qt's catalogue is installed but compared after its removal:
        // a failing QCOMPARE returns at once and would otherwise skip the removal.
        const QStringList shown = buttonTexts();
        // The translator installed last is searched first, so this lookup passes through Qt's
        // catalogue before it reaches the member.
        const QString own = QCoreApplication::translate("Body", "Mode Change");
        QCoreApplication::removeTranslator(&qt);
        QCOMPARE(shown, (QStringList{QString::fromUtf8("はい(&Y)"), QString::fromUtf8("いいえ(&N)"),
                                     QString::fromUtf8("キャンセル"), QString::fromUtf8("保存")}));
        // Quarvel's own catalogue is still looked in beside Qt's.
        QCOMPARE(own, QString::fromUtf8("モード変更実行"));
    }

    // The hand-kept catalogue source: one source and one translation per message, and
    // no source twice in a context (a merge that interleaves two messages would give a
    // text another's translation).
    void catalogueSourceIsWellFormed()
    {
        // The XML is read because duplicates show only there: a lookup in the compiled catalogue
        // gives a single answer for a key.
        QFile file(QStringLiteral(QUARVEL_TEST_DATA "/../../resources/quarvel_ja_JP.ts"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString context;
        QSet<QString> sources;
        int inMessageSources = 0;
        int inMessageTranslations = 0;
        int messages = 0;
        while (!xml.atEnd()) {
            // readElementText() below also consumes the closing tag, so the end branch does not
            // see the end of a name or source element.
            xml.readNext();
            if (xml.isStartElement()) {
                if (xml.name() == QLatin1String("context")) {
                    // Uniqueness holds within one context only; "Connect" may stand in both
                    // ConnectStat and Stars.
                    sources.clear();
                } else if (xml.name() == QLatin1String("name")) {
                    // Kept only to say in a failure message where the fault lies.
                    context = xml.readElementText();
                } else if (xml.name() == QLatin1String("message")) {
                    inMessageSources = 0;
                    inMessageTranslations = 0;
                } else if (xml.name() == QLatin1String("source")) {
                    ++inMessageSources;
                    const QString source = xml.readElementText();
                    // The source text alone is the key, so two messages that differ only in a
                    // disambiguating comment are refused as well.
                    QVERIFY2(!sources.contains(source), qPrintable(context + ": " + source));
                    sources.insert(source);
                } else if (xml.name() == QLatin1String("translation")) {
                    // Only counted, not read: a plural message has child elements here, and
                    // readElementText() treats those as an error by default.
                    ++inMessageTranslations;
                }
            } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
                // Counted over the whole file and before the check, so the number in the failure
                // text starts at 1 and does not restart with each context.
                ++messages;
                QVERIFY2(inMessageSources == 1 && inMessageTranslations == 1,
                         qPrintable(QStringLiteral("%1: message %2").arg(context).arg(messages)));
            }
        }
        // atEnd() is also true after a parse error, so malformed XML ends the loop early and would
        // pass unnoticed without this check.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // With no messages the checks in the loop would never run, and an empty catalogue would
        // pass.
        QVERIFY(messages > 0);
    }

    void placeholderFilledAfterTranslation()
    {
        // The lookup needs the pattern itself: filled in first, "Mode 3" would match no entry and
        // stay English.
        QCOMPARE(QCoreApplication::translate("Body", "Mode %1").arg(3),
                 QStringLiteral("モード: 3"));
        // Here translate() fills in %n itself from the count 3, which also selects the plural
        // form; the nullptr means no disambiguating comment.
        QCOMPARE(
            QCoreApplication::translate("HistoryWindow", "%n damaged lines skipped.", nullptr, 3),
            QStringLiteral("破損した3行を読み飛ばしました。"));
    }
};

// The button box is a widget and needs the QApplication that this macro creates.
QTEST_MAIN(TestTranslations)
#include "test_translations.moc"
