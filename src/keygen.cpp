#include "keygen.h"

#include <QCoreApplication>
#include <QTextStream>

#include "run_state.h"
#include "message_out.h"

void RunKeyGen(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("Quorix Key Generator");
  QCoreApplication::setApplicationVersion(KeyGenVersion);
  QCoreApplication::setOrganizationName("Orvantic");
  MessageOut("    \x1b[01m  -------------------------------------------------------------------\n", MSG_TITLE);
  MessageOut("                      Quorix Key Generator " + KeyGenVersion + "                              \n", MSG_TITLE);
  MessageOut("    \x1b[01m  -------------------------------------------------------------------\n\n", MSG_TITLE);
  exitKeyGen(0);
}
