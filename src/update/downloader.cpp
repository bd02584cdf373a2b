/*
 * Fetches a list of files strictly one after another, keeping each once its size and SHA-256
 * match. start queues downloadNext, readyRead hashes and writes the arriving data, and
 * replyFinished checks the result and moves on to the next file. The first failure ends the whole
 * download. Every start and abandon raises m_run, so a queued start or a finished handler carrying
 * an older number does nothing.
 */
#include "update/downloader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace quorvix::update {

void AbandonReply(QPointer<QNetworkReply>& reply, const QObject* listener) {
    if (reply != nullptr) {
        QNetworkReply* abandoned = reply;
        reply = nullptr;
        // abort emits finished at once, so the listener is disconnected first and the caller's
        // pointer is already null by then. deleteLater is needed because this can run inside a
        // signal of the reply itself, as when readyRead calls fail.
        abandoned->disconnect(listener);
        abandoned->abort();
        abandoned->deleteLater();
    }
}

Downloader::Downloader(QNetworkAccessManager* network, int transferTimeoutMs, QObject* parent)
    : QObject(parent), m_network(network), m_transferTimeoutMs(transferTimeoutMs) {}

Downloader::~Downloader() {
    abandon();
}

void Downloader::start(const QList<UpdateFileItem>& files, const QString& folder) {
    abandon();
    m_files = files;
    m_folder = folder;
    m_staged.clear();
    m_index = -1;
    const quint64 run = m_run;
    // Queued even for an empty list, so finished never arrives inside the caller's start; the run
    // number drops the call if abandon or another start came in between.
    QTimer::singleShot(0, this, [this, run] {
        if (run == m_run) {
            downloadNext(run);
        }
    });
}

void Downloader::abandon() {
    ++m_run;
    AbandonReply(m_reply, this);
    if (m_partFile) {
        m_partFile->remove();
        m_partFile.reset();
    }
    m_hash.reset();
    m_index = -1;
}

void Downloader::downloadNext(quint64 run) {
    ++m_index;
    if (m_index >= m_files.size()) {
        emit finished(kUpdateOk, QString());
        return;
    }
    const UpdateFileItem& item = m_files[m_index];
    m_partFile = std::make_unique<QFile>(QDir(m_folder).filePath(item.FileName + QStringLiteral(".part")));
    if (!m_partFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const UpdateProblem problem{UpdateFailure::PartNotWritten, {m_partFile->fileName(), m_partFile->errorString()}};
        m_partFile.reset();
        m_staged.clear();
        emit finished(problem.code(), problem.message());
        return;
    }
    m_hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    m_received = 0;
    m_failed = false;
    QNetworkRequest request(item.location);
    request.setTransferTimeout(m_transferTimeoutMs);
    m_reply = m_network->get(request);
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::readyRead, this, &Downloader::readyRead);
    connect(reply, &QNetworkReply::finished, this, [this, reply, run] {
        reply->deleteLater();
        if (run == m_run) {
            replyFinished();
        }
    });
}

void Downloader::fail(const UpdateProblem& problem) {
    m_failed = true;
    abandon();
    m_staged.clear();
    // Emitted last, when the state is already cleared, so a slot may call start again from here.
    emit finished(problem.code(), problem.message());
}

void Downloader::readyRead() {
    if (m_reply == nullptr || !m_partFile || m_failed) {
        return;
    }
    const UpdateFileItem& item = m_files[m_index];
    if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        return; // the error is reported when the reply finishes
    }
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    // Tested before hashing and writing, so the part file never grows past the listed size: with
    // 1000 listed and 900 received, a chunk of 200 gives 1100 and is not written.
    if (m_received > item.NewSize) {
        fail({UpdateFailure::DownloadTooLarge, {item.FileName, QString::number(item.NewSize)}});
        return;
    }
    m_hash->addData(chunk);
    if (m_partFile->write(chunk) != chunk.size()) {
        fail({UpdateFailure::PartNotWritten, {m_partFile->fileName(), m_partFile->errorString()}});
    }
}

void Downloader::replyFinished() {
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (m_failed || reply == nullptr) {
        return;
    }
    const UpdateFileItem& item = m_files[m_index];
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        // Only the transfer timeout cancels a download without failing it first.
        if (reply->error() == QNetworkReply::OperationCanceledError) {
            fail({UpdateFailure::DownloadSilent, {item.FileName, QString::number(m_transferTimeoutMs / 1000.0)}});
        } else {
            // A 404 counts as refused; status 0, where no HTTP answer came, or a 200 whose
            // transfer broke off counts as broken.
            fail({status != 0 && status != 200 ? UpdateFailure::DownloadRefused : UpdateFailure::DownloadBroken,
                  {item.FileName, reply->errorString()}});
        }
        return;
    }
    if (m_received != item.NewSize) {
        fail({UpdateFailure::DownloadSizeDiffers,
              {item.FileName, QString::number(m_received), QString::number(item.NewSize)}});
        return;
    }
    if (m_hash->result() != item.sha256) {
        fail({UpdateFailure::DownloadChecksumDiffers, {item.FileName}});
        return;
    }
    const QString staged = QDir(m_folder).filePath(item.FileName);
    // flush brings out write errors still held in the buffer, and an older staged copy goes first
    // because QFile::rename does not overwrite.
    if (!m_partFile->flush() || (QFile::exists(staged) && !QFile::remove(staged)) || !m_partFile->rename(staged)) {
        fail({UpdateFailure::DownloadNotKept, {item.FileName, m_partFile->errorString()}});
        return;
    }
    // After the rename this QFile names the kept file, so abandon would delete it if the pointer
    // stayed set.
    m_partFile.reset();
    m_hash.reset();
    m_staged.append(staged);
    downloadNext(m_run);
}

} // namespace quorvix::update
