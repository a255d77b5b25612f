// The hand-off text a second start sends, and how the running copy reads it.
#include "app/handoff.h"
#include "tempenv.h"

#include <QtEndian>
#include <QtTest>

static TTempEnvironment g_env;

class TestHandOff : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void buildThenParseKeepsOrder();
    void reader_data();
    void reader();
};

void TestHandOff::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isHandOff");
    QTest::addColumn<QStringList>("paths");

    QTest::newRow("alone") << "$PARA" << true << QStringList{};
    QTest::newRow("two in order") << "$PARA/d/b.db**/d/a.db**" << true << QStringList{"/d/b.db", "/d/a.db"};
    QTest::newRow("blanks and controls around") << " \t\r\n$PARA/d/a.db**  \n\x01" << true << QStringList{"/d/a.db"};
    QTest::newRow("blanks inside a segment stay") << "$PARA /d/a b.db **" << true << QStringList{" /d/a b.db "};
    QTest::newRow("unterminated only") << "$PARA/d/a.db" << true << QStringList{};
    QTest::newRow("unterminated last") << "$PARA/d/a.db**/d/b.db" << true << QStringList{"/d/a.db"};
    QTest::newRow("empty segments") << "$PARA****/d/a.db****" << true << QStringList{"/d/a.db"};
    QTest::newRow("single star inside") << "$PARA/d/a*b.db**" << true << QStringList{"/d/a*b.db"};
    QTest::newRow("three stars") << "$PARA/d/a.db***" << true << QStringList{"/d/a.db"};
    QTest::newRow("chinese path") << "$PARA/光盘/目录 一.db**" << true << QStringList{"/光盘/目录 一.db"};
    QTest::newRow("lower case marker") << "$para/d/a.db**" << false << QStringList{};
    QTest::newRow("marker not first") << "x$PARA/d/a.db**" << false << QStringList{};
    QTest::newRow("short marker") << "$PAR" << false << QStringList{};
    QTest::newRow("empty") << "" << false << QStringList{};
    QTest::newRow("plain caption") << "新标题" << false << QStringList{};
}

void TestHandOff::parse() {
    QFETCH(QString, text);
    QFETCH(bool, isHandOff);
    QFETCH(QStringList, paths);
    const THandOffText got = ParseHandOffText(text);
    QCOMPARE(got.isHandOff, isHandOff);
    QCOMPARE(got.paths, paths);
}

void TestHandOff::buildThenParseKeepsOrder() {
    QCOMPARE(BuildHandOffText({}), QStringLiteral("$PARA"));
    const QStringList paths{"/x/二.db", "/x/a b.db", "/x/one.db"};
    QCOMPARE(BuildHandOffText(paths), QStringLiteral("$PARA/x/二.db**/x/a b.db**/x/one.db**"));
    QCOMPARE(ParseHandOffText(BuildHandOffText(paths)).paths, paths);
}

void TestHandOff::reader_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("state"); // TReader::State
    QTest::addColumn<QString>("text");

    const QByteArray good = handoff::Frame(QStringLiteral("$PARA/d/光盘.db**"));
    QByteArray huge(handoff::kHeaderSize, '\0');
    memcpy(huge.data(), handoff::kMagic, 4);
    qToBigEndian<quint32>(handoff::kMaxTextBytes + 1, huge.data() + 4);
    using S = handoff::TReader::State;

    QTest::newRow("whole") << QList<QByteArray>{good} << int(S::Complete) << "$PARA/d/光盘.db**";
    QTest::newRow("byte by byte header, then the rest")
        << QList<QByteArray>{good.left(1), good.mid(1, 2), good.mid(3, 6), good.mid(9)} << int(S::Complete)
        << "$PARA/d/光盘.db**";
    QTest::newRow("half sent") << QList<QByteArray>{good.left(good.size() - 3)} << int(S::NeedMore) << "";
    QTest::newRow("garbage") << QList<QByteArray>{"GET / HTTP/1.0\r\n\r\n"} << int(S::Invalid) << "";
    QTest::newRow("unframed hand-off") << QList<QByteArray>{"$PARA/d/a.db**"} << int(S::Invalid) << "";
    QTest::newRow("over the limit, refused at the header") << QList<QByteArray>{huge} << int(S::Invalid) << "";
    QTest::newRow("bytes after the message") << QList<QByteArray>{good + "x"} << int(S::Invalid) << "";
}

void TestHandOff::reader() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, state);
    QFETCH(QString, text);
    handoff::TReader reader;
    for (const QByteArray& c : chunks) reader.Feed(c);
    QCOMPARE(int(reader.state()), state);
    QCOMPARE(reader.text(), text);
}

QTEST_MAIN(TestHandOff)
#include "tst_handoff.moc"
