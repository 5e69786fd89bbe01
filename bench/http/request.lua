-- wrk script: POST /request with the version query as the form field "xml".
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "xml=" .. "%3C%3Fxml%20version%3D%221.0%22%20encoding%3D%22UTF-8%22%3F%3E%3Cp%3Awcsrequest%3E%3Creq_apiversion%2F%3E%3C%2Fp%3Awcsrequest%3E"
