#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running copy of the program per user and data folder: a later start asks that copy to
// come to the front instead of opening the same files a second time.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Start {
        first,       // this copy holds the data folder and answers later starts
        handedOver,  // the running copy was asked to come to the front; this one ends
        unreachable, // a copy runs but did not answer in time; this one ends
    };

    explicit SingleInstance(QString dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the data folder for this copy, or asks the copy that holds it to come to the
    // front, waiting at most `patience` for its answer.
    Start start(std::chrono::milliseconds patience);

    // The local socket of the copy that holds `dataFolder` for this user.
    static QString serverName(const QString &dataFolder);
    // Held by the running copy, inside the data folder.
    static QString lockPath(const QString &dataFolder);

Q_SIGNALS:
    // A later start asked this copy to come to the front.
    void anotherStart();

private:
    void listen();
    void answer(QLocalSocket *socket);
    bool askRunningCopy(std::chrono::milliseconds patience) const;

    QString m_dataFolder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
