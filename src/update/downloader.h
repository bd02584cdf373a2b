#pragma once

// Fetches the files of an update, one after the other, into a staging folder: every download is cut off at its
// listed size and must match its SHA-256; only then is it kept under its own name.

#include "update/update_file.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QCryptographicHash;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;

namespace quorvix::update {

/// Stops the transfer \p reply, if there is one, without telling \p listener anything more of it, and forgets it.
void AbandonReply(QPointer<QNetworkReply>& reply, const QObject* listener);

class Downloader : public QObject {
    Q_OBJECT

public:
    /// A transfer that receives nothing for \p transferTimeoutMs is given up.
    Downloader(QNetworkAccessManager* network, int transferTimeoutMs, QObject* parent = nullptr);
    ~Downloader() override;

    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    /// Downloads \p files into \p folder, which exists; starts later, on the thread that owns the object, and
    /// ends with finished. What an earlier start was doing is abandoned.
    void start(const QList<UpdateFileItem>& files, const QString& folder);
    /// Stops the download under way without a word, removing the file it was writing.
    void abandon();
    /// Whether a file is being written.
    [[nodiscard]] bool isWriting() const { return m_partFile != nullptr; }
    /// Where each file of the last download that ended well was kept, in the order given.
    [[nodiscard]] const QStringList& staged() const { return m_staged; }

signals:
    /// The download ended: with every file kept (kUpdateOk), or with the first failure.
    void finished(qint32 errorCode, const QString& errorText);

private:
    void downloadNext(quint64 run);
    void readyRead();
    void replyFinished();
    void fail(const UpdateProblem& problem);

    QNetworkAccessManager* m_network;
    int m_transferTimeoutMs;
    quint64 m_run = 0;
    QList<UpdateFileItem> m_files;
    QString m_folder;
    int m_index = -1;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QFile> m_partFile;
    std::unique_ptr<QCryptographicHash> m_hash;
    qint64 m_received = 0;
    bool m_failed = false;
    QStringList m_staged;
};

} // namespace quorvix::update
