#pragma once
// Base of every error the system raises. ClassName() is the text printed where an
// error's class name is shown (log lines, SQL dumps, messages).
#include <QString>
#include <stdexcept>

class EZvmError : public std::runtime_error {
public:
    explicit EZvmError(const QString& Message) : std::runtime_error(Message.toStdString()) {}
    virtual QString ClassName() const { return QStringLiteral("Exception"); }
    QString Message() const { return QString::fromUtf8(what()); }
};

#define ZVM_DECLARE_ERROR(Name, Base)                                                                        \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        QString ClassName() const override { return QStringLiteral(#Name); }                                \
    };

ZVM_DECLARE_ERROR(EDatabaseError, EZvmError)    // any failure reported by a database driver
ZVM_DECLARE_ERROR(EAssertionFailed, EZvmError)  // programming error (bad argument, missing value)
ZVM_DECLARE_ERROR(EInOutError, EZvmError)       // file or folder that cannot be created or written
ZVM_DECLARE_ERROR(EConvertError, EZvmError)     // text that does not convert to the wanted type

// Class name of any exception: ClassName() for ours, "Exception" for the rest.
inline QString ErrorClassName(const std::exception& E) {
    if (auto* Z = dynamic_cast<const EZvmError*>(&E)) return Z->ClassName();
    return QStringLiteral("Exception");
}
inline QString ErrorMessage(const std::exception& E) { return QString::fromUtf8(E.what()); }
