#pragma once
// Texts the server puts into "error" and "connect_error" messages. The page shows them to its user
// as they are, and the page speaks Korean, so they are Korean; the English meaning is beside each.

#include <string_view>

namespace kvn::signaling::texts {

// The target is not registered (unknown or offline: one text for both, so IDs cannot be probed).
inline constexpr std::string_view kPeerOffline = "상대방이 오프라인입니다";
// Asking to connect to one's own ID.
inline constexpr std::string_view kSelfConnect = "자기 자신에게는 접속할 수 없습니다";
// Too many wrong passwords; {secs} is the wait in seconds.
inline constexpr std::string_view kTooManyPasswordFailures = "비밀번호 오류가 너무 많습니다. {}초 후에 다시 시도하세요";
// The host already has too many requests waiting for an answer.
inline constexpr std::string_view kHostBusy = "상대방이 다른 접속 요청을 처리 중입니다. 잠시 후 다시 시도하세요";
// One of the two devices already has the most sessions it may hold.
inline constexpr std::string_view kTooManySessions = "동시 접속 수가 한도에 도달했습니다";
// The ID is held by another live connection.
inline constexpr std::string_view kIdInUse = "ID {}는 이미 다른 연결에서 사용 중입니다";
// An accept for a request that timed out or whose viewer left.
inline constexpr std::string_view kRequestExpired = "접속 요청이 만료되었거나 상대방이 나갔습니다";
// A message other than "register" before registering.
inline constexpr std::string_view kNotRegistered = "먼저 등록해야 합니다 (register)";
// `fromId` is not the ID this connection registered.
inline constexpr std::string_view kFromIdMismatch = "'fromId' {}는 이 연결에 등록된 ID가 아닙니다";
// Transport-level refusals.
inline constexpr std::string_view kMessageTooLarge = "메시지가 너무 큽니다 (최대 {} 바이트)";
inline constexpr std::string_view kBinaryFrame = "바이너리 프레임은 지원하지 않습니다. JSON 텍스트 프레임을 보내세요";
inline constexpr std::string_view kTooManyMessages = "메시지가 너무 많습니다 (초당 최대 {}개). 일부 메시지가 버려졌습니다";

// Malformed frames: a common prefix, then what was wrong.
inline constexpr std::string_view kMalformedPrefix = "잘못된 메시지: ";
inline constexpr std::string_view kNotJson = "JSON이 아닙니다 ({})";
inline constexpr std::string_view kNotObject = "JSON 객체가 아닙니다 (받은 형식: {})";
inline constexpr std::string_view kMissingField = "'{}' 필드가 없습니다";
inline constexpr std::string_view kWrongFieldKind = "'{}' 필드는 {} 형식이어야 합니다 (받은 형식: {})";
inline constexpr std::string_view kBadDeviceId = "'{}' 필드는 9자리 숫자여야 합니다";
inline constexpr std::string_view kFieldTooLong = "'{}' 필드가 너무 깁니다 (최대 {} 바이트)";
inline constexpr std::string_view kUnknownType = "알 수 없는 메시지 형식 '{}'";

}  // namespace kvn::signaling::texts
