// The hand-off text a second start sends, and how the running copy reads it.
#include "gui/app/handoff.h"
#include "tempenv.h"

#include <QtEndian>
#include <QtTest>

static TTempEnvironment g_env;

using Paths = QList<QByteArray>;

class TestHandOff : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void anyPathButNulSurvivesTheRoundTrip_data();
    void anyPathButNulSurvivesTheRoundTrip();
    void longCommandLinesAreSplitIntoMessages();
    void reader_data();
    void reader();
};

void TestHandOff::parse_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isHandOff");
    QTest::addColumn<Paths>("paths");

    // Many rows hold embedded NUL bytes, and a QByteArray built from a bare char pointer would
    // stop at the first one. T passes the literal's full length without its closing NUL; for
    // example, T("$PARA") gives 5 bytes.
    const auto t = [](const char* s, size_t n) { return QByteArray(s, qsizetype(n)); };
#define T(s) t(s, sizeof(s) - 1)
    QTest::newRow("alone") << T("$PARA") << true << Paths{};
    // Each path ends with a NUL and paths keep their order.
    QTest::newRow("two in order") << T("$PARA/d/b.db\0/d/a.db\0") << true << Paths{"/d/b.db", "/d/a.db"};
    // Blanks and control bytes before the marker are skipped. The bytes after the last NUL never
    // end with one, so they are dropped.
    QTest::newRow("blanks and controls around") << T(" \t\r\n$PARA/d/a.db\0  \n\x01") << true << Paths{"/d/a.db"};
    // Trimming happens only around the whole text. A terminated segment keeps its own leading and
    // trailing blanks.
    QTest::newRow("blanks inside a segment stay") << T("$PARA /d/a b.db \0") << true << Paths{" /d/a b.db "};
    // A segment with no closing NUL is not a path, even when it is the only one. The text still
    // counts as a hand-off.
    QTest::newRow("unterminated only") << T("$PARA/d/a.db") << true << Paths{};
    QTest::newRow("unterminated last") << T("$PARA/d/a.db\0/d/b.db") << true << Paths{"/d/a.db"};
    // Empty segments between NULs are skipped, not returned as empty paths.
    QTest::newRow("empty segments") << T("$PARA\0\0/d/a.db\0\0") << true << Paths{"/d/a.db"};
    QTest::newRow("stars are part of names") << T("$PARA/d/disc**2.db\0/d/a.db*\0/**\0") << true
                                             << Paths{"/d/disc**2.db", "/d/a.db*", "/**"};
    // Paths are raw bytes and are returned unchanged, whatever their encoding.
    QTest::newRow("not UTF-8") << T("$PARA/d/\xb9\xe2\xc5\xcc.db\0/d/caf\xe9\0") << true
                               << Paths{"/d/\xb9\xe2\xc5\xcc.db", "/d/caf\xe9"};
    // The UTF-8 literal is built without an explicit length, so the terminating NUL is appended
    // separately.
    QTest::newRow("chinese path") << QByteArray("$PARA/光盘/目录 一.db") + '\0' << true << Paths{"/光盘/目录 一.db"};
    // The marker must be exactly "$PARA" in upper case, and it must be the first thing after the
    // leading blanks. Anything shorter or different means an ordinary text.
    QTest::newRow("lower case marker") << T("$para/d/a.db\0") << false << Paths{};
    QTest::newRow("marker not first") << T("x$PARA/d/a.db\0") << false << Paths{};
    QTest::newRow("short marker") << T("$PAR") << false << Paths{};
    QTest::newRow("empty") << QByteArray() << false << Paths{};
    QTest::newRow("plain caption") << QByteArray("新标题") << false << Paths{};
#undef T
}

void TestHandOff::parse() {
    QFETCH(QByteArray, text);
    QFETCH(bool, isHandOff);
    QFETCH(Paths, paths);
    const THandOffText got = ParseHandOffText(text);
    QCOMPARE(got.isHandOff, isHandOff);
    QCOMPARE(got.paths, paths);
}

// Builds path lists that include stars inside and at the end of names, blanks at both ends, and
// every byte value except NUL. Building a text and parsing it back must return each list
// unchanged.
void TestHandOff::anyPathButNulSurvivesTheRoundTrip_data() {
    QTest::addColumn<Paths>("paths");
    QByteArray everyByte;
    // The loop starts at 1 because NUL is the one byte that ends a path segment.
    for (int b = 1; b < 256; ++b) everyByte += char(b);
    QTest::newRow("none") << Paths{};
    QTest::newRow("separator of old inside and at the end")
        << Paths{"/x/disc**2.db", "/x/disc", "/x/end*", "/x/end**", "**"};
    QTest::newRow("blanks at both ends") << Paths{" /x/a.db", "/x/b.db \t\r\n"};
    QTest::newRow("every byte but NUL") << Paths{everyByte, "/x/二.db"};
}

void TestHandOff::anyPathButNulSurvivesTheRoundTrip() {
    QFETCH(Paths, paths);
    // BuildHandOffText puts the marker first even for an empty list, so the parser recognises the
    // text.
    const QByteArray text = BuildHandOffText(paths);
    QVERIFY(text.startsWith("$PARA"));
    const THandOffText parsed = ParseHandOffText(text);
    QVERIFY(parsed.isHandOff);
    QCOMPARE(parsed.paths, paths);
    // Through the socket framing as well.
    handoff::TReader reader;
    // A single Feed of a whole frame must finish the message. text() then returns the unframed
    // hand-off text.
    QCOMPARE(reader.Feed(handoff::Frame(text)), handoff::TReader::State::Complete);
    QCOMPARE(ParseHandOffText(reader.text()).paths, paths);
}

// Builds about 351 KB of hand-off text (1400 paths of 250 bytes, plus a NUL after each), so the
// builder must spread it over several texts. Each text must stay within kMaxTextBytes and parse as
// a hand-off with at least one path. Joined in order, the texts must give back the list exactly.
void TestHandOff::longCommandLinesAreSplitIntoMessages() {
    // 1,400 paths of 250 bytes: far more than one message holds.
    Paths paths;
    // Each path is "/" followed by its number, padded on the left with 'p' to 249 characters, so
    // every path is exactly 250 bytes and all of them differ.
    for (int i = 0; i < 1400; ++i) paths << "/" + QByteArray::number(i).rightJustified(249, 'p');
    const QList<QByteArray> texts = handoff::BuildHandOffTexts(paths);
    QVERIFY(texts.size() > 1);
    Paths received;
    for (const QByteArray& text : texts) {
        QVERIFY(text.size() <= handoff::kMaxTextBytes);
        const THandOffText parsed = ParseHandOffText(text);
        QVERIFY(parsed.isHandOff);
        QVERIFY(!parsed.paths.isEmpty());
        received << parsed.paths;
    }
    QCOMPARE(received, paths);

    // Nothing to hand over is still one message, so the running copy comes to the front.
    QCOMPARE(handoff::BuildHandOffTexts({}), QList<QByteArray>{"$PARA"});
    // Paths that only just fit share a message; one more byte starts the next.
    const QByteArray p(10, 'a');
    // With a limit of 27, "$PARA" (5 bytes) plus two 10-byte paths, each with its NUL (11 + 11),
    // fill one text exactly. With a limit of 26, the second path no longer fits and starts a
    // second text.
    QCOMPARE(handoff::BuildHandOffTexts({p, p}, 5 + 22).size(), 1);
    QCOMPARE(handoff::BuildHandOffTexts({p, p}, 5 + 21).size(), 2);
}

// Each row is fed to one reader chunk by chunk. The final state is compared, and so is the text,
// which is non-empty only when the reader completed.
void TestHandOff::reader_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("state"); // TReader::State
    QTest::addColumn<QByteArray>("text");

    const QByteArray message = QByteArray("$PARA/d/光盘.db") + '\0';
    const QByteArray good = handoff::Frame(message);
    // Builds a header by hand: the magic in its first 4 bytes and, after it, a big-endian 32-bit
    // length one byte over kMaxTextBytes. The reader must reject it from the header alone, before
    // any body arrives.
    QByteArray huge(handoff::kHeaderSize, '\0');
    memcpy(huge.data(), handoff::kMagic, 4);
    qToBigEndian<quint32>(handoff::kMaxTextBytes + 1, huge.data() + 4);
    using S = handoff::TReader::State;

    QTest::newRow("whole") << QList<QByteArray>{good} << int(S::Complete) << message;
    QTest::newRow("byte by byte header, then the rest")
        << QList<QByteArray>{good.left(1), good.mid(1, 2), good.mid(3, 6), good.mid(9)} << int(S::Complete) << message;
    QTest::newRow("half sent") << QList<QByteArray>{good.left(good.size() - 3)} << int(S::NeedMore) << QByteArray();
    // Any data that does not begin with the magic, such as an HTTP request, is invalid at once.
    QTest::newRow("garbage") << QList<QByteArray>{"GET / HTTP/1.0\r\n\r\n"} << int(S::Invalid) << QByteArray();
    // A correct hand-off text sent without its frame is rejected too, since it lacks the magic.
    QTest::newRow("unframed hand-off") << QList<QByteArray>{message} << int(S::Invalid) << QByteArray();
    QTest::newRow("over the limit, refused at the header") << QList<QByteArray>{huge} << int(S::Invalid) << QByteArray();
    // Even one extra byte after a complete frame makes the whole input invalid, and the reader
    // then returns no text.
    QTest::newRow("bytes after the message") << QList<QByteArray>{good + "x"} << int(S::Invalid) << QByteArray();
}

void TestHandOff::reader() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, state);
    QFETCH(QByteArray, text);
    handoff::TReader reader;
    // Feed's return values are ignored here; only the state after the last chunk is checked.
    for (const QByteArray& c : chunks) reader.Feed(c);
    QCOMPARE(int(reader.state()), state);
    QCOMPARE(reader.text(), text);
}

QTEST_MAIN(TestHandOff)
#include "tst_handoff.moc"
