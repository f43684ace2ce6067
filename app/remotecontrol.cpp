/*
 * Answers the text commands of other Stars nodes and reports the change state back to them. handle
 * looks the command up in one table, refuses those that move the machine where the run or the node
 * does not permit them, and calls the method of the row. Read-only answers are kept as text and
 * reused until Def::inputVersion moves on. The commands that change something work through the
 * engine's selectMode and toggle, the outcome following later as an event.
 */
#include "app/remotecontrol.h"

#include "app/changeengine.h"
#include "app/changeplan.h"
#include "modes/def.h"
#include "stars/amsg.h"
#include "stars/starsclient.h"
#include "util/lineutil.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace {

constexpr QChar kQuote = u'"';
const QString kDoubledQuote = QStringLiteral("\"\"");

// Decides what GetModeList can join with spaces: unquoted, an empty name would vanish from the
// list and a name with a space would read as two.
bool needsQuotes(const QString &name)
{
    if (name.isEmpty())
        return true;
    for (const QChar c : name) {
        if (c.isSpace() || c == kQuote)
            return true;
    }
    return false;
}

} // namespace

QStringList parseAllowedNodes(const QString &value)
{
    return value.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

bool isAllowedNode(const QStringList &allowed, const QString &node)
{
    return !node.isEmpty() && allowed.contains(node, Qt::CaseSensitive);
}

QString quotedName(const QString &name)
{
    if (!needsQuotes(name))
        return name;
    QString inside = name;
    // Doubled before the outer quotes are added, which must stay single.
    inside.replace(kQuote, kDoubledQuote);
    return kQuote + inside + kQuote;
}

QString unquotedName(const QString &parameterText)
{
    const QString text = parameterText.trimmed();
    // The size test matters for a lone double quote: it both starts and ends the text and would
    // otherwise count as its own closing quote.
    if (text.size() < 2 || !text.startsWith(kQuote) || !text.endsWith(kQuote))
        return text;
    QString name;
    const qsizetype last = text.size() - 1;
    for (qsizetype i = 1; i < last; ++i) {
        if (text.at(i) != kQuote) {
            name.append(text.at(i));
        } else if (i + 1 < last && text.at(i + 1) == kQuote) {
            // Two quotes give one, and the second is skipped. Example: in "a""b" the quotes at 2
            // and 3 become one, giving a"b. The test against last keeps the closing quote out of a
            // pair, so "a"" is returned as written.
            name.append(kQuote);
            ++i;
        } else {
            return text; // a single quote inside: not our quoting
        }
    }
    return name;
}

QString changeStateName(int state)
{
    switch (state) {
    case ChangeEngine::Idle:
        return QStringLiteral("Idle");
    case ChangeEngine::StopRequested:
        return QStringLiteral("StopRequested");
    case ChangeEngine::Running:
        return QStringLiteral("Running");
    default:
        return QString::number(state);
    }
}

// The flag changes does two jobs: it puts a command behind the checks in handle, and it keeps the
// command out of the deferrable list made in the constructor. A new row that moves the machine
// must set it, or every node may use it.
const RemoteControl::Command RemoteControl::commands[] = {
    {QLatin1StringView("GetModeList"), false, &RemoteControl::getModeList},
    {QLatin1StringView("GetMode"), false, &RemoteControl::getMode},
    {QLatin1StringView("GetChangeState"), false, &RemoteControl::getChangeState},
    {QLatin1StringView("PlanChange"), false, &RemoteControl::planChange},
    {QLatin1StringView("ChangeMode"), true, &RemoteControl::changeMode},
    {QLatin1StringView("StopChange"), true, &RemoteControl::stopChange},
};

RemoteControl::RemoteControl(ChangeEngine *engine, StarsClient *stars,
                             const QStringList &allowedNodes, QObject *parent)
    : QObject(parent), engine(engine), stars(stars), allowed(allowedNodes)
{
    // What changes nothing may wait behind the reports of a running change.
    QStringList readOnly;
    for (const Command &command : commands) {
        if (!command.changes)
            readOnly.append(QString(command.name));
    }
    stars->setDeferrableCommands(this, readOnly);
}

bool RemoteControl::handle(const AMsg &msg)
{
    const auto end = std::end(commands);
    const auto command = std::find_if(std::begin(commands), end,
                                      [&msg](const Command &c) { return msg.cmd == c.name; });
    // Nothing is sent for an unknown command; false tells the caller that the message is still
    // unanswered.
    if (command == end)
        return false;
    // Tested before the list of nodes, so that a node named in REMOTE_CONTROL is refused as well,
    // and with the reason that applies.
    if (command->changes && headless) {
        Q_EMIT log(
            tr("%1 refused for %2: a run without a window.").arg(msg.cmd, echoText(msg.fromNode)),
            LogTone::Plain);
        stars->sendAns(msg, QStringLiteral("Er: Not allowed during a headless run."));
        return true;
    }
    if (command->changes && !isAllowedNode(allowed, msg.fromNode)) {
        const QString node = echoText(msg.fromNode);
        Q_EMIT log(tr("%1 refused for %2: not in REMOTE_CONTROL.").arg(msg.cmd, node),
                   LogTone::Plain);
        stars->sendAns(msg, QStringLiteral("Er: Not allowed for %1.").arg(node));
        return true;
    }
    (this->*command->answer)(msg);
    return true;
}

void RemoteControl::changeStateChanged(int state, const QString &outcome)
{
    QString event = QStringLiteral("ChangedChangeState ") + changeStateName(state);
    if (state == ChangeEngine::Idle && !outcome.isEmpty())
        event += u' ' + quotedName(outcome);
    stars->sendEvent(QString(), event);
}

void RemoteControl::dropStaleAnswers()
{
    // answersValid makes the first call stamp the version even if it equals the initial 0. The
    // version is stored before an answer is made, so a later change of the channels shows as a
    // difference at the next request.
    const quint64 version = Def::inputVersion();
    if (answersValid && version == answersVersion)
        return;
    answersVersion = version;
    answersValid = true;
    modeListAnswer.clear();
    modeAnswer.clear();
    planAnswers.clear();
}

void RemoteControl::getModeList(const AMsg &msg)
{
    dropStaleAnswers();
    // Null means not made yet, while empty is a valid answer, so isNull is the test here.
    if (modeListAnswer.isNull()) {
        QStringList names = engine->planner().modeNames();
        for (QString &name : names)
            name = quotedName(name);
        // Not null when there is no mode: the empty answer is kept too.
        modeListAnswer = names.join(u' ');
        if (modeListAnswer.isNull())
            modeListAnswer = QLatin1String("");
    }
    stars->sendAns(msg, modeListAnswer);
}

void RemoteControl::getMode(const AMsg &msg)
{
    dropStaleAnswers();
    // isEmpty is enough here: the answer is either an error text or a quoted name, and even an
    // empty name becomes two quote characters.
    if (modeAnswer.isEmpty()) {
        const int mode = engine->planner().matchingMode();
        modeAnswer = mode < 0 ? QStringLiteral("Er: No mode matches.")
                              : quotedName(engine->planner().modeNames().value(mode));
    }
    stars->sendAns(msg, modeAnswer);
}

void RemoteControl::getChangeState(const AMsg &msg)
{
    // Asked afresh each time, as the state can change while the channels, and with them
    // inputVersion, do not.
    stars->sendAns(msg, changeStateName(engine->state()));
}

int RemoteControl::namedMode(const AMsg &msg, QString *name)
{
    *name = unquotedName(msg.paramText);
    const int mode = engine->planner().modeIndex(*name);
    // The error is sent here, so a caller that gets -1 must return without answering again.
    if (mode < 0)
        stars->sendAns(msg, QStringLiteral("Er: Mode [%1] not found.").arg(echoText(*name)));
    return mode;
}

void RemoteControl::planChange(const AMsg &msg)
{
    QString name;
    const int mode = namedMode(msg, &name);
    if (mode < 0)
        return;
    // Must come before the lookup, because clearing planAnswers would invalidate the iterator
    // kept.
    dropStaleAnswers();
    auto kept = planAnswers.constFind(mode);
    if (kept == planAnswers.cend()) {
        const ChangePlan plan = engine->planner().planForMode(mode);
        kept = planAnswers.insert(mode, countText(plan.channelCount(), int(plan.batches.size())));
    }
    stars->sendAns(msg, *kept);
}

void RemoteControl::changeMode(const AMsg &msg)
{
    // Not only a courtesy: toggle is also what StopChange calls on a running change, so without
    // this test ChangeMode would stop the change instead of starting one.
    if (engine->state() != ChangeEngine::Idle) {
        stars->sendAns(msg, QStringLiteral("Er: A mode change is running."));
        return;
    }
    QString name;
    const int mode = namedMode(msg, &name);
    if (mode < 0)
        return;
    Q_EMIT log(tr("ChangeMode %1 from %2.").arg(quotedName(name), echoText(msg.fromNode)),
               LogTone::Plain);
    // Set before toggle, which starts the change, so that the starter is known by then.
    engine->setChangeStarter(QStringLiteral("node ") + msg.fromNode);
    engine->selectMode(mode);
    engine->toggle();
    // A start that started nothing must not name the starter of a later one.
    engine->setChangeStarter(QString());
    // A change with nothing to send, or refused, never leaves Idle.
    const ChangeEngine::StartResult &start = engine->lastStart();
    // Answers as soon as the start is decided. A plain "Ok:" says that the change began, not that
    // it succeeded; that is told by the ChangedChangeState event at Idle.
    if (start.kind == ChangeEngine::StartResult::Refused)
        stars->sendAns(msg, QStringLiteral("Er: ") + start.text);
    else if (start.kind == ChangeEngine::StartResult::NothingToMove)
        stars->sendAns(msg, QStringLiteral("Ok: nothing to move"));
    else
        stars->sendAns(msg, QStringLiteral("Ok:"));
}

void RemoteControl::stopChange(const AMsg &msg)
{
    switch (engine->state()) {
    case ChangeEngine::Idle:
        stars->sendAns(msg, QStringLiteral("Er: No mode change is running."));
        return;
    case ChangeEngine::Running:
        Q_EMIT log(tr("StopChange from %1.").arg(echoText(msg.fromNode)), LogTone::Plain);
        engine->toggle();
        break;
    default:
        // A second click would abandon the change; a second request only repeats the first.
        break;
    }
    stars->sendOk(msg);
}
