// The demo host application: the few lines a host writes around the client library, and a
// list that shows how each request ended.
(function () {
  var params = new URLSearchParams(window.location.search);
  var client = SelvanoGkt.createClient({
    dialogUrl: params.get('dialog') || undefined,
    handshakeTimeout: Number(params.get('handshake')) || undefined,
    // ?keepWindow leaves the dialog's window open after its answer.
    closeWhenDone: !params.has('keepWindow'),
  });
  // The smallest request: the HRSProxy's version, which its answer carries in responsevalue.
  var VERSION_QUERY = '<?xml version="1.0" encoding="UTF-8"?>'
    + '<p:wcsrequest version="1.0.0" xmlns:p="http://www.wilken.de/wcs/WcsRequestResponse" '
    + 'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
    + 'xsi:schemaLocation="http://www.wilken.de/wcs/WcsRequestResponse request_schema.xsd">'
    + '<req_apiversion/></p:wcsrequest>';
  var controller = null;
  var count = 0;

  function field(id) { return document.getElementById(id); }

  // A dialog's error brings its diagnosis, which a host offers for support.
  function show(number, code, text, diagnosis) {
    var item = document.createElement('li');
    item.dataset.code = code;
    item.textContent = 'request ' + number + ': ' + code + '\n' + text;
    if (diagnosis) {
      var details = document.createElement('details');
      var summary = document.createElement('summary');
      var lines = document.createElement('pre');
      summary.textContent = 'Diagnose für den Support';
      lines.className = 'diagnosis';
      lines.textContent = diagnosis;
      details.append(summary, lines);
      item.appendChild(details);
    }
    field('outcomes').appendChild(item);
  }

  // Stands for a host that must first fetch its XML: the window opens now, in the click,
  // and goes to the dialog once the XML is there.
  function fetchThenSend(request, options) {
    var pending = client.open(options);
    return new Promise(function (resolve) { setTimeout(resolve, 1000); }).then(function () {
      return pending.send(request);
    });
  }

  field('request').addEventListener('submit', function (event) {
    event.preventDefault();
    var number = ++count;
    controller = new AbortController();
    var request = { xml: field('xml').value, requiresCard: field('requiresCard').checked, cardType: field('cardType').value };
    var options = { signal: controller.signal };
    var result = field('fetchFirst').checked ? fetchThenSend(request, options) : client.request(request, options);
    result.then(
      function (record) { show(number, 'ok', JSON.stringify(record, null, 2)); },
      function (error) { show(number, error.code, error.message + '\n' + error.userMessage, error.diagnosis); });
  });

  field('versionQuery').addEventListener('click', function () {
    field('xml').value = VERSION_QUERY;
    field('requiresCard').checked = false;
  });

  field('abort').addEventListener('click', function () {
    if (controller) controller.abort();
  });
})();
