// The review of what the update server offers, as plain functions over signed manifests made here: the manifest
// read, the review's every refusal, the places an update may write, the programs it may not make older, and the
// one message of each failure. No network, no window.

#include "release_signing.h"
#include "update/manifest.h"
#include "update/manifest_review.h"
#include "update/update_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

using namespace quorvix::update;
using quorvix::tools::NewSeed;
using quorvix::tools::PublicKeyOf;
using quorvix::tools::SignEnvelope;

namespace {

// Release manifests are built in memory, signed with a seed made for the run and reviewed at a
// fixed time, so that expiry does not depend on the day of the run. In the review cases release()
// and file() make a good manifest, ManifestJson turns it into bytes, SignEnvelope signs them, and
// ReviewManifest checks the envelope against rules(). The parser's cases use JSON put together by
// hand instead, since they need malformed fields. The slots share one temporary folder, where
// initTestCase installs tool.exe, the program that later cases try to make older.
const QDateTime kNow(QDate(2024, 3, 5), QTime(12, 0), QTimeZone::utc());
// File locations are relative to this page: "files/a.dat" replaces the last part of the path and
// drops the query, which gives /updates/files/a.dat on the same host.
const QUrl kBase(QStringLiteral("https://updates.velmor.example/updates/l50upd.asp?mode=check"));

// One file entry of a manifest's JSON, as the release tool writes it.
QByteArray Entry(const QByteArray& name, const QByteArray& size = "5",
                 const QByteArray& sha256Hex = QByteArray(64, 'a'), const QByteArray& date = "2024-03-01T00:00:00Z") {
    // The size goes in without quotes, so a case can pass -1 or 1.5 as a JSON number; the other
    // fields are JSON strings.
    return R"({"name":")" + name + R"(","version":"1.0.0","size":)" + size + R"(,"date":")" + date + R"(","sha256":")" +
           sha256Hex + R"(","location":"files/)" + name + R"(","executable":false})";
}

// The head is replaced as a whole to leave out or change a field. It must end with a comma,
// because the file list follows it directly. Empty files give an empty list, not a missing one.
QByteArray Manifest(const QByteArray& files, const QByteArray& head = R"("product":"quorvix","sequence":"5",)"
                                                                      R"("expires":"2030-01-01T00:00:00Z",)") {
    return "{" + head + R"("files":[)" + files + "]}";
}

// What a review case changes of a good manifest or of the rules.
enum class Change {
    None,
    OtherKey,
    // Applied to the finished envelope, not to the manifest, so the signature no longer fits the
    // bytes.
    BytesChanged,
    NotJson,
    OtherProduct,
    Expired,
    SequenceBelow,
    // This case and the next differ only in the checksum noted as accepted: one of other bytes,
    // one of this very manifest.
    SameSequenceOtherManifest,
    SameSequenceSameManifest,
    NotWebAddress,
    OlderThanRunning,
    OlderThanInstalled,
    // Offers a low version of a program that is not in the folder, so there is nothing to make
    // older.
    OlderButNew,
};

} // namespace

// Lets the enum be a column of a test table and be fetched from it. The macro has to stand outside
// any namespace and before the class that uses the type.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(quorvix::update::MadeOlder)

class TestManifestReview : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so a file written by one slot is still there for the slots
    // after it.
    QTemporaryDir m_root;
    // One seed for the whole run: rules() takes its public key from it, so an envelope signed with
    // m_seed is accepted and one signed with another seed is not.
    QByteArray m_seed = NewSeed();

    [[nodiscard]] QString program() const { return m_root.filePath(QStringLiteral("program")); }
    // Beside the program folder, not in it, so a path here passes only where the system folder
    // itself is allowed.
    [[nodiscard]] QString system() const { return m_root.filePath(QStringLiteral("system")); }

    // The installation the cases are judged against. No quorvix file is ever written: the cases
    // about the running program rest on this path and on ownVersion.
    [[nodiscard]] InstallPlace place() const {
        InstallPlace p;
        p.programFolder = program();
        p.systemFolder = system();
        p.runningExecutable = program() + QStringLiteral("/quorvix");
        p.ownVersion = QStringLiteral("1.0.0");
        return p;
    }

    // The accepted sequence equals the one release() offers, so a good manifest sits right on the
    // limit: 5 passes and 4 is refused. Each call gives a new copy, which a case may change
    // without touching the others.
    [[nodiscard]] ManifestRules rules() const {
        ManifestRules r;
        r.publicKey = PublicKeyOf(m_seed);
        r.product = QStringLiteral("quorvix");
        r.acceptedSequence = 5;
        r.place = place();
        return r;
    }

    // A manifest that passes the review as it stands: the product and sequence fit rules(), and it
    // expires 30 days after kNow, on 4 April 2024.
    static ReleaseManifest release(QList<ManifestFile> files = {}) {
        ReleaseManifest m;
        m.product = QStringLiteral("quorvix");
        m.sequence = 5;
        m.expires = kNow.addDays(30);
        m.files = std::move(files);
        return m;
    }

    // Size and checksum are taken from the content, so an entry matches a file on disk exactly
    // when that file holds the same bytes. The entry is not marked executable unless asked, even
    // for a name ending in .exe.
    static ManifestFile file(const QString& name, const QByteArray& content, const QString& version = "1.0.0",
                             bool executable = false) {
        ManifestFile f;
        f.name = name;
        f.version = version;
        f.size = content.size();
        f.date = kNow.addDays(-1);
        f.sha256 = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
        f.location = QStringLiteral("files/") + name;
        f.executable = executable;
        return f;
    }

    // The checks return from this helper alone: a failure is recorded for the running test, but
    // the calling slot goes on with its next line. Truncating keeps the tail of a longer earlier
    // file from remaining.
    void write(const QString& path, const QByteArray& bytes) {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(bytes), bytes.size());
    }

private slots:
    // Runs once before the other slots, which Qt Test skips if it fails.
    void initTestCase() {
        QVERIFY(m_root.isValid());
        QVERIFY(QDir().mkpath(program()));
        QVERIFY(QDir().mkpath(system()));
        // The one program installed for the version checks. The messages expected for it name
        // version 1.0.0, the same as ownVersion in place().
        write(program() + QStringLiteral("/tool.exe"), "tool 1.0");
    }

    void parseManifest_data() {
        // A plain literal would go into the row as a QString, so the rows of this column wrap
        // theirs in QByteArray.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("whyNot"); // empty: read
        QTest::newRow("two files") << Manifest(Entry("a.dat") + "," + Entry("b.dat")) << "";
        // An empty file list is valid; only a missing one, or one that is not a list, is refused.
        QTest::newRow("no files") << Manifest("") << "";
        QTest::newRow("not JSON") << QByteArray("{\"product\":") << "The release manifest is not valid JSON.";
        // Valid JSON in itself, but a manifest has to be an object, and the same message covers
        // both.
        QTest::newRow("an array") << QByteArray("[]") << "The release manifest is not valid JSON.";
        QTest::newRow("no product") << Manifest(Entry("a.dat"), R"("sequence":"5","expires":"2030-01-01T00:00:00Z",)")
                                    << "The release manifest lacks its product, sequence, expiry or file list.";
        // The sequence has to be a JSON string. A JSON number is commonly held as a double, exact
        // for whole numbers only up to 2^53, while the sequence is a quint64.
        QTest::newRow("sequence as a number")
            << Manifest(Entry("a.dat"), R"("product":"quorvix","sequence":5,"expires":"2030-01-01T00:00:00Z",)")
            << "The release manifest lacks its product, sequence, expiry or file list.";
        QTest::newRow("no expiry") << Manifest(Entry("a.dat"), R"("product":"quorvix","sequence":"5",)")
                                   << "The release manifest lacks its product, sequence, expiry or file list.";
        QTest::newRow("files not a list")
            << QByteArray(R"({"product":"quorvix","sequence":"5","expires":"2030-01-01T00:00:00Z","files":{}})")
            << "The release manifest lacks its product, sequence, expiry or file list.";
        // The name becomes a file in the program folder, so one that carries a path is refused
        // rather than shortened to a.dat.
        QTest::newRow("a path for a name")
            << Manifest(Entry("../a.dat"))
            << "The release manifest names a file that is not a bare file name: \"../a.dat\".";
        // On a file system that ignores case both entries would be the same file. The message
        // gives the second spelling, a.dat, where the repeat is noticed.
        QTest::newRow("a name twice, letters' case aside")
            << Manifest(Entry("A.DAT") + "," + Entry("a.dat")) << "The release manifest names the file a.dat twice.";
        QTest::newRow("negative size") << Manifest(Entry("a.dat", "-1"))
                                       << "The release manifest's entry for a.dat is incomplete.";
        QTest::newRow("size of a part") << Manifest(Entry("a.dat", "1.5"))
                                        << "The release manifest's entry for a.dat is incomplete.";
        // 2147483648 is 2^31, one more than the largest signed 32-bit number, and is already too
        // large.
        QTest::newRow("2 GiB") << Manifest(Entry("a.dat", "2147483648"))
                               << "The release manifest's entry for a.dat is incomplete.";
        // 62 hex digits make 31 bytes, and a SHA-256 has 32. The digits themselves are valid, so
        // the length alone decides.
        QTest::newRow("short checksum") << Manifest(Entry("a.dat", "5", QByteArray(62, 'a')))
                                        << "The release manifest's entry for a.dat is incomplete.";
        // The date is present but empty, which counts as incomplete just as a missing one would.
        QTest::newRow("no date") << Manifest(Entry("a.dat", "5", QByteArray(64, 'a'), ""))
                                 << "The release manifest's entry for a.dat is incomplete.";
    }
    void parseManifest() {
        QFETCH(QByteArray, json);
        QFETCH(QString, whyNot);
        // Filled beforehand, to show below that a successful read leaves the reason alone.
        QString why = QStringLiteral("untouched");
        const std::optional<ReleaseManifest> manifest = ParseManifest(json, &why);
        QCOMPARE(manifest.has_value(), whyNot.isEmpty());
        if (manifest) {
            QCOMPARE(why, QStringLiteral("untouched"));
            QCOMPARE(manifest->product, QStringLiteral("quorvix"));
            QCOMPARE(manifest->sequence, quint64(5));
            // Writing the manifest out and reading it again must keep the number of files. The
            // reason may be null when the caller does not want it.
            QCOMPARE(ParseManifest(ManifestJson(*manifest), nullptr).value().files.size(), manifest->files.size());
        } else {
            QCOMPARE(why, whyNot);
        }
    }

    void reviewManifest_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("why");
        QTest::newRow("accepted") << Change::None << int(kUpdateOk) << "";
        QTest::newRow("signed by another key")
            << Change::OtherKey << int(kUpdateSignature)
            << "The release manifest's signature is missing or not valid; nothing was updated.";
        QTest::newRow("changed after signing")
            << Change::BytesChanged << int(kUpdateSignature)
            << "The release manifest's signature is missing or not valid; nothing was updated.";
        // Properly signed, so the signature check passes and the fault is found only when the
        // content is read.
        QTest::newRow("signed, but not JSON")
            << Change::NotJson << int(kUpdateManifest) << "The release manifest is not valid JSON.";
        QTest::newRow("another product") << Change::OtherProduct << int(kUpdateManifest)
                                         << "The release manifest is for another, not for this program.";
        // One day before kNow, 5 March 2024 at 12:00 UTC, gives the time in the message.
        QTest::newRow("expired")
            << Change::Expired << int(kUpdateExpired)
            << "The release manifest expired on 2024-03-04T12:00:00+00:00; the update server is not up to date.";
        QTest::newRow("sequence below the one accepted")
            << Change::SequenceBelow << int(kUpdateOlderRelease)
            << "The update server offers release 4, older than release 5 already accepted.";
        QTest::newRow("the sequence accepted, another manifest")
            << Change::SameSequenceOtherManifest << int(kUpdateOlderRelease)
            << "The update server offers release 5 with other content than the release 5 already accepted.";
        // Offering the release already accepted once more is no error, as long as its bytes are
        // the same.
        QTest::newRow("the sequence accepted, the same manifest")
            << Change::SameSequenceSameManifest << int(kUpdateOk) << "";
        QTest::newRow("not a web address") << Change::NotWebAddress << int(kUpdateManifest)
                                           << "The release manifest's address for a.dat is not a web address.";
        QTest::newRow("the running program made older")
            << Change::OlderThanRunning << int(kUpdateOlderRelease)
            << "The update server offers quorvix 0.9.0, older than the version 1.0.0 running.";
        // The entry is not marked executable; the name ending in .exe is enough for the version
        // check to apply.
        QTest::newRow("an installed program made older")
            << Change::OlderThanInstalled << int(kUpdateOlderRelease)
            << "The update server offers tool.exe 0.1.0, older than the version 1.0.0 installed.";
        QTest::newRow("an older program new to the system") << Change::OlderButNew << int(kUpdateOk) << "";
    }
    void reviewManifest() {
        QFETCH(Change, change);
        QFETCH(int, code);
        QFETCH(QString, why);
        // Every case starts from one good file and good rules and changes a single thing, so a
        // refusal can have only that cause. There is no a.dat on disk, so no version stands in its
        // way.
        ReleaseManifest manifest = release({file(QStringLiteral("a.dat"), "12345")});
        ManifestRules r = rules();
        QByteArray seed = m_seed;
        switch (change) {
        case Change::OtherKey:
            seed = NewSeed();
            break;
        case Change::OtherProduct:
            manifest.product = QStringLiteral("another");
            break;
        case Change::Expired:
            manifest.expires = kNow.addDays(-1);
            break;
        case Change::SequenceBelow:
            manifest.sequence = 4;
            break;
        case Change::SameSequenceOtherManifest:
            // Accepted manifests are known by the SHA-256 of their JSON. The sequence is still 5,
            // so only the differing checksum leads to the refusal.
            r.acceptedManifests = {QCryptographicHash::hash("another manifest", QCryptographicHash::Sha256)};
            break;
        case Change::SameSequenceSameManifest:
            // Relies on ManifestJson giving the same bytes for the same manifest, here and again
            // when the envelope is signed.
            r.acceptedManifests = {QCryptographicHash::hash(ManifestJson(manifest), QCryptographicHash::Sha256)};
            break;
        case Change::NotWebAddress:
            // A complete address takes the place of the base when resolved, so the https page does
            // not turn this into a web address; the scheme has to be checked after resolving.
            manifest.files[0].location = QStringLiteral("file:///etc/passwd");
            break;
        case Change::OlderThanRunning:
            // Marked executable because the name has no .exe ending to show that it is a program.
            manifest.files << file(QStringLiteral("quorvix"), "program 0.9", QStringLiteral("0.9.0"), true);
            break;
        case Change::OlderThanInstalled:
            manifest.files << file(QStringLiteral("tool.exe"), "tool 0.1", QStringLiteral("0.1.0"));
            break;
        case Change::OlderButNew:
            manifest.files << file(QStringLiteral("new.exe"), "new 0.1", QStringLiteral("0.1.0"));
            break;
        // These leave the manifest alone: None changes nothing, and the other two act on the
        // signed bytes below.
        case Change::None:
        case Change::BytesChanged:
        case Change::NotJson:
            break;
        }
        // Signed only after the switch, so each change to the manifest is covered by a valid
        // signature and gets past that check.
        QByteArray envelope =
            SignEnvelope(change == Change::NotJson ? QByteArray("{not json") : ManifestJson(manifest), seed);
        if (change == Change::BytesChanged) {
            // Overwrites one byte near the end and keeps the length, so only the content of the
            // envelope differs from what was signed.
            envelope[envelope.size() - 2] = '!';
        }
        const ManifestVerdict verdict = ReviewManifest(envelope, kBase, r, kNow);
        QCOMPARE(verdict.code, code);
        QCOMPARE(verdict.why, why);
        if (code == kUpdateOk) {
            QCOMPARE(verdict.sequence, quint64(5));
            // The checksum is that of the manifest's JSON, not of the whole envelope: the same
            // form that acceptedManifests holds.
            QCOMPARE(verdict.manifestSha256,
                     QCryptographicHash::hash(ManifestJson(manifest), QCryptographicHash::Sha256));
            QCOMPARE(verdict.files.size(), manifest.files.size());
        } else {
            // A refused manifest hands on no files, so nothing of it can be installed by mistake.
            QVERIFY(verdict.files.isEmpty());
        }
    }

    // An accepted manifest's files: where each goes, whether it needs replacing, its address resolved against the
    // page it came from.
    void reviewedFiles() {
        // The manifest says same.dat, so finding this copy takes a search that ignores case.
        write(program() + QStringLiteral("/Same.Dat"), "same");
        // "old" and the offered "new" are both three bytes long: the sizes agree, and only the
        // checksum shows the difference.
        write(program() + QStringLiteral("/changed.dat"), "old");
        // The verdict keeps this order, and the checks below go by index: unchanged, changed,
        // missing, and the service program.
        const ReleaseManifest manifest =
            release({file(QStringLiteral("same.dat"), "same"), file(QStringLiteral("changed.dat"), "new"),
                     file(QStringLiteral("missing.dat"), "new"), file(QStringLiteral("WODUPDS2.EXE"), "service")});
        ManifestRules r = rules();
        const ManifestVerdict verdict = ReviewManifest(SignEnvelope(ManifestJson(manifest), m_seed), kBase, r, kNow);
        QCOMPARE(verdict.code, int(kUpdateOk));
        QCOMPARE(verdict.files.size(), 4);
        // The file there under another letter case is the one replaced: by its own name here, and by either name
        // on Windows, whose file system finds it whatever the case.
#ifdef Q_OS_WIN
        QCOMPARE(verdict.files[0].LocalPath.toLower(), (program() + QStringLiteral("/Same.Dat")).toLower());
#else
        // Replacing under the manifest's spelling would leave two files here, Same.Dat and
        // same.dat.
        QCOMPARE(verdict.files[0].LocalPath, program() + QStringLiteral("/Same.Dat"));
#endif
        QVERIFY(!verdict.files[0].NeedsReplacing);
        QCOMPARE(verdict.files[0].CurrentVersion, QStringLiteral("1.0.0"));
        QVERIFY(verdict.files[1].NeedsReplacing);
        QVERIFY(verdict.files[2].NeedsReplacing);
        // The service program's place is the system folder, although the other three files go to
        // the program folder.
        QCOMPARE(verdict.files[3].LocalPath, system() + QStringLiteral("/WODUPDS2.EXE"));
        // The location is resolved against the page's folder, without the page's name or its
        // query.
        QCOMPARE(verdict.files[1].location,
                 QUrl(QStringLiteral("https://updates.velmor.example/updates/files/changed.dat")));
        // Replace-all marks even the copy that is already there.
        r.replaceAll = true;
        QVERIFY(ReviewManifest(SignEnvelope(ManifestJson(manifest), m_seed), kBase, r, kNow).files[0].NeedsReplacing);
    }

    void pathAllowed_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path"); // under the test's folder; "=" first: as it stands
        QTest::addColumn<bool>("allowed");
        QTest::newRow("in the program folder") << "a.dat"
                                               << "program/a.dat" << true;
        // Letter case is ignored between the name and the last part of the path.
        QTest::newRow("in another letter case") << "A.DAT"
                                                << "program/a.dat" << true;
        // The folder is right, but the path must also end in the name of the file offered.
        QTest::newRow("another name") << "a.dat"
                                      << "program/b.dat" << false;
        QTest::newRow("beside the program folder") << "a.dat"
                                                   << "other/a.dat" << false;
        // The text begins with the program folder, yet resolves to other/a.dat. Comparing the
        // beginnings of the paths would let it through.
        QTest::newRow("out through ..") << "a.dat"
                                        << "program/../other/a.dat" << false;
        // Only the folder itself counts, not what lies below it.
        QTest::newRow("in a folder below") << "a.dat"
                                           << "program/sub/a.dat" << false;
        // Name and path agree here; the name is refused because it is not a bare file name.
        QTest::newRow("a name with a folder") << "sub/a.dat"
                                              << "program/sub/a.dat" << false;
        QTest::newRow("a relative path") << "a.dat"
                                         << "=a.dat" << false;
        QTest::newRow("no path") << "a.dat"
                                 << "=" << false;
        // The system folder is open to this one name, in any letter case; tool.exe in the same
        // folder is refused below.
        QTest::newRow("the service program in the system folder") << "wodUpdS2.exe"
                                                                  << "system/WODUPDS2.EXE" << true;
        QTest::newRow("the service program in the program folder") << "wodUpdS2.exe"
                                                                   << "program/wodUpdS2.exe" << true;
        QTest::newRow("another program in the system folder") << "tool.exe"
                                                              << "system/tool.exe" << false;
    }
    void pathAllowed() {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(bool, allowed);
        UpdateFileItem item;
        item.FileName = name;
        // The first character chooses the form: "=a.dat" gives the relative path a.dat, "=" alone
        // gives an empty path, and anything else is placed under the test's folder.
        item.LocalPath = path.startsWith(QLatin1Char('=')) ? path.mid(1) : m_root.filePath(path);
        QCOMPARE(PathAllowed(item, place()), allowed);
    }

    void olderThanInstalled_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("version");
        QTest::addColumn<MadeOlder>("older");
        // The running program is program/quorvix at 1.0.0; program/tool.exe and nothing else is installed.
        QTest::newRow("the running program, older") << "quorvix" << true << "0.9.0" << MadeOlder::Running;
        // A missing part counts as zero, so 1.0 equals the running 1.0.0 and is not older.
        QTest::newRow("the running program, the same") << "quorvix" << true << "1.0" << MadeOlder::Nothing;
        QTest::newRow("the running program, 1.10 after 1.9") << "quorvix" << true << "1.10.0" << MadeOlder::Nothing;
        QTest::newRow("an installed .exe, older") << "tool.exe" << false << "0.1.0" << MadeOlder::Installed;
        // The first part that differs decides: 0 is below 1, however high the 99s after it. The
        // name finds the installed tool.exe in spite of its capitals.
        QTest::newRow("an installed .EXE, older") << "TOOL.EXE" << false << "0.99.99" << MadeOlder::Installed;
        QTest::newRow("an installed .exe, newer") << "tool.exe" << false << "2.0.0" << MadeOlder::Nothing;
        // Without an installed copy there is no version to fall below, so 0.1.0 is let through.
        QTest::newRow("an older program new to the system") << "new.exe" << false << "0.1.0" << MadeOlder::Nothing;
        // The name contains .exe but ends in .txt, so it is data, and data may go back to an older
        // version.
        QTest::newRow("an installed data file, older") << "tool.exe.txt" << false << "0.1.0" << MadeOlder::Nothing;
    }
    void olderThanInstalled() {
        QFETCH(QString, name);
        QFETCH(bool, executable);
        QFETCH(QString, version);
        QFETCH(MadeOlder, older);
        // The data file has to exist, or its row would pass merely because nothing is installed
        // under that name.
        write(program() + QStringLiteral("/tool.exe.txt"), "text");
        UpdateFileItem item;
        item.FileName = name;
        item.executable = executable;
        item.NewVersion = version;
        // Gives the path as it is spelled on disk: TOOL.EXE leads to program/tool.exe on a
        // case-sensitive file system too.
        item.LocalPath = ExistingPathIgnoringCase(program(), name);
        QCOMPARE(OlderThanInstalled(item, place()), older);
    }

    // The refusal checked before the download and again before the installation: the place first, then the version.
    void installRefusal_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("code"); // kUpdateOk: none
        QTest::addColumn<QString>("message");
        // Built with the system's own separator, so on Windows these paths mix both kinds of slash
        // and must still be recognised as inside the folder.
        const QString program = QStringLiteral("program") + QDir::separator();
        // Offered at 1.0.0, the version installed: an equal version may be installed again.
        QTest::newRow("allowed") << "tool.exe" << program + "tool.exe" << int(kUpdateOk) << "";
        // Offered at 0.1.0 as well, but the answer is about the path, which shows that the place
        // is checked before the version. %1 stands for the full path, known only once the
        // temporary folder exists.
        QTest::newRow("outside, and older") << "tool.exe"
                                            << "other/tool.exe" << int(kUpdateRefusedPath)
                                            << "Refused to install tool.exe at %1: outside the program folder.";
        QTest::newRow("installed and older") << "tool.exe" << program + "tool.exe" << int(kUpdateOlderRelease)
                                             << "Refused to install tool.exe 0.1.0: older than the version 1.0.0 "
                                                "installed.";
        QTest::newRow("running and older") << "quorvix" << program + "quorvix" << int(kUpdateOlderRelease)
                                           << "Refused to install quorvix 0.1.0: older than the version 1.0.0 running.";
    }
    void installRefusal() {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(int, code);
        QFETCH(QString, message);
        UpdateFileItem item;
        item.FileName = name;
        // quorvix has no .exe ending, so without the mark it would pass for data and its version
        // would not be checked.
        item.executable = name == QLatin1String("quorvix");
        // The version follows from the expected code: 1.0.0 where nothing should be refused, 0.1.0
        // in every other row.
        item.NewVersion = code == kUpdateOk ? QStringLiteral("1.0.0") : QStringLiteral("0.1.0");
        item.LocalPath = m_root.filePath(path);
        const std::optional<UpdateProblem> refusal = InstallRefusal(item, place());
        QCOMPARE(refusal.has_value(), code != kUpdateOk);
        if (refusal) {
            QCOMPARE(int(refusal->code()), code);
            // Filled in only where the marker stands, because arg() on a text without one prints a
            // warning. The path is expected with the system's own separators.
            QCOMPARE(refusal->message(), message.contains(QLatin1String("%1"))
                                             ? message.arg(QDir::toNativeSeparators(item.LocalPath))
                                             : message);
        }
    }

    // Every failure has its message and a code that is not success; the details go in once, in one pass.
    void failureMessages() {
        // Counts from zero to TargetNotReplaced, so the values must have no gaps, and a failure
        // added after that one would not be covered until this limit moves.
        for (int i = 0; i <= int(UpdateFailure::TargetNotReplaced); ++i) {
            const auto failure = static_cast<UpdateFailure>(i);
            // An empty message could not say which failure it belongs to, so the number is shown
            // instead.
            QVERIFY2(!ErrorMessage(failure).isEmpty(), qPrintable(QString::number(i)));
            QVERIFY2(ErrorCode(failure) != kUpdateOk, qPrintable(ErrorMessage(failure)));
        }
        // The second detail contains %3 itself. Filling the markers one after another would put
        // the address into it; in a single pass it stays as written, as does the %20 in the
        // address.
        QCOMPARE(ErrorMessage(UpdateFailure::ServerStatus, {QStringLiteral("404"), QStringLiteral("Not %3 Found"),
                                                            QStringLiteral("http://h/a%20b")}),
                 QStringLiteral("The update server answered 404 Not %3 Found for http://h/a%20b."));
        // A single detail fills each place that names it: 7 appears twice.
        QCOMPARE(ErrorMessage(UpdateFailure::OtherContentSameSequence, {QStringLiteral("7")}),
                 QStringLiteral("The update server offers release 7 with other content than the release 7 already "
                                "accepted."));
        // Without details the marker stays in the text instead of being replaced by nothing.
        QCOMPARE(ErrorMessage(UpdateFailure::AddressNotValid), QStringLiteral("The update address is not valid: %1"));
        // A folder that could not be made is named as such, not as a file that could not be written.
        QCOMPARE(ErrorMessage(UpdateFailure::FolderNotCreated, {QStringLiteral("/p/sub/a"), QStringLiteral("denied")}),
                 QStringLiteral("Could not create the folder of /p/sub/a: denied"));
        // A file that cannot be kept for the way back says why (a folder in its place, say).
        QCOMPARE(ErrorMessage(UpdateFailure::PreviousNotKept,
                              {QStringLiteral("zz.txt"), QStringLiteral("not a regular file")}),
                 QStringLiteral("Could not keep the current zz.txt for the way back: not a regular file"));
        // These codes are also what a refusal or a verdict reports, so the link between failure
        // and code is fixed here by name.
        QCOMPARE(ErrorCode(UpdateFailure::OutsideProgramFolder), kUpdateRefusedPath);
        QCOMPARE(ErrorCode(UpdateFailure::DownloadChecksumDiffers), kUpdateHashMismatch);
    }
};

// Runs the slots with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestManifestReview)
#include "test_manifest_review.moc"
