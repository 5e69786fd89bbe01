# The HTTP layer below the server: sessions and the set of open connections, routing,
# request checks, request targets, form reading and the reply message. The session fuzz target builds the same files.
set(SELVANO_HTTP_SESSION_SOURCES
  blocking_calls.cpp
  clean_path.cpp
  connection_deadline.cpp
  content_sniffer.cpp
  form.cpp
  host_header.cpp
  http_date.cpp
  listen_address.cpp
  multipart.cpp
  open_connections.cpp
  reply_body.cpp
  reply_message.cpp
  request_target.cpp
  router.cpp
  session.cpp
  transfer_coding.cpp)
