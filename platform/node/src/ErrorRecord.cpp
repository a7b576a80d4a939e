/*
 * Builds error records with "status" and "errorMessage" strings, and tells whether a record means
 * no answer ever came.
 */
#include "Vorn/ErrorRecord.h"

namespace Vorn {

VOZ::Parameters MakeErrorRecord(const std::string& status, const std::string& errorMessage) {
  VOZ::Parameters record;
  record.WriteString("status", status);
  record.WriteString("errorMessage", errorMessage);
  return record;
}

bool IsUnanswered(const VOZ::Parameters& errorRecord) {
  std::string status;
  // A record without a status string never counts as unanswered.
  if (FAILED(errorRecord.ReadString("status", status))) return false;
  return status == ErrorStatus::kTimeout || status == ErrorStatus::kStopped ||
         status == ErrorStatus::kConnectionLost;
}

}  // namespace Vorn
