#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Exception classes of the foundation library. Each carries only its message.
//
// EException is the common base (the counterpart of a platform's base exception
// class); every other class here derives from it, so `catch (const EException &)`
// or `catch (const std::exception &)` catches them all.
class EException : public std::exception
{
public:
    explicit EException(const QString &message);
    ~EException() override = default;

    QString Message() const { return FMessage; }
    const char *what() const noexcept override { return FWhat.constData(); }

private:
    QString FMessage;
    QByteArray FWhat; // UTF-8 copy of the message for what()
};

// The library's own failure with a message meant for the user.
class ECorvaneError : public EException
{
public:
    explicit ECorvaneError(const QString &message) : EException(message) {}
};

// An unexpected status answered by a server (HTTP layer).
class ENetworkServerError : public ECorvaneError
{
public:
    explicit ENetworkServerError(const QString &message) : ECorvaneError(message) {}
};

// EnsureDirectory could not reach an existing folder ("Dir is Invalid.").
class EDirPathError : public EException
{
public:
    explicit EDirPathError(const QString &message) : EException(message) {}
};

// A failed assertion (AssertTrue).
class EAssertionFailed : public EException
{
public:
    explicit EAssertionFailed(const QString &message) : EException(message) {}
};

// An input/output failure (deleting, creating or writing a file).
class EInOutError : public EException
{
public:
    explicit EInOutError(const QString &message) : EException(message) {}
};

// A file that cannot be opened.
class EFOpenError : public EInOutError
{
public:
    explicit EFOpenError(const QString &message) : EInOutError(message) {}
};

// An embedded resource that does not exist.
class EResNotFound : public EException
{
public:
    explicit EResNotFound(const QString &message) : EException(message) {}
};

// The message of any exception: Message() for ours, what() for the others.
QString ExceptionMessage(const std::exception &e);
