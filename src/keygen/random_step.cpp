// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "random_step.h"

#include <QByteArray>
#include <QString>

#include "crypto.h"
#include "message_out.h"
#include "run_outputs.h"
#include "run_state.h"

namespace qkg {

void RandomDataStep(Crypto &engine) {
  MessageOut("\nRandom Data Generation : \n", MSG_TITLE);
  MessageOut("    Size        : " + QString::number(randSize) + " Bytes\n", MSG_INFO);
  MessageOut("    Output path : " + randPath + "\n", MSG_INFO);

  // The file goes into the folder the run holds: only while its name still
  // leads there is that the file the run reports.
  const QString moved = runOutputPlan.empty() ? QString() : MovedOutputFolder(runOutputPlan.size() - 1, 1);
  if (!moved.isEmpty()) {
    FailRun(MovedFolderMessage(moved, "the random data file was not written"));
  }
  const QByteArray path = randPath.toUtf8();
  if (engine.generateRandom(randSize, reinterpret_cast<const unsigned char *>(path.constData())) != 0) {
    FailRun("\nFailed to create random data file : " + randPath);
  }
  MessageOut("\nRandom data generated successfully : " + randPath + "\n", MSG_SUCCESS);
}

}  // namespace qkg
