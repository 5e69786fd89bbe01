// DialogPage: the start of the dialog page, in popup mode for a host application or standalone as a self-test.
import $ from 'jquery';

import { APIVERSION_REQUEST } from '../apiversion_request.js';
import MessageBridge from '../bridge/MessageBridge.js';
import ProxyDialogApp from '../models/ProxyDialogApp.js';
import ProxyDialogView from '../views/ProxyDialogView.js';
import { browserProblemText } from './browser_check.js';
import { hasOpener, LOST_CALLER_LINES } from './lost_caller.js';
import { apiUrl, pagePort } from './query_parameters.js';

// ---------------------------------------------------------------------------------------
// Fixed values

// How long the host application has to send its request, counted from WaitXML.
const XML_TIME_LIMIT_MS = 10000;

const SELF_TEST_MARKER = '!!!!!!!';

// ---------------------------------------------------------------------------------------
// The page

export default class DialogPage {
  // `reporter` is the page's error-report client; `trustedDomain` the host application's domain.
  constructor({ window, trustedDomain, reporter }) {
    this.window = window;
    this.trustedDomain = trustedDomain;
    this.reporter = reporter;
  }

  // Runs the start sequence once the document is ready.
  start() {
    const popup = this.window.location.href.indexOf('popup') !== -1;
    const body = $(this.window.document.body);
    if (popup) {
      body.addClass('popup');
      if (!this.window.opener) {
        this.showNoOpener();
        return;
      }
    } else {
      body.addClass('standalone');
    }

    // A popup acts only for a host that is still there: one whose tab was closed would never
    // receive the answer of the card operation it asked for.
    const callerPresent = popup ? () => hasOpener(this.window) : () => true;
    this.model = new ProxyDialogApp({ api_url: apiUrl(this.window.location), page_port: pagePort(this.window.location), popup },
      { reporter: this.reporter, callerPresent });
    this.model.on('change:callerGone', () => this.window.close());
    const document = this.window.document;
    this.view = new ProxyDialogView({ el: document.getElementById('GKTDialog'), status: document.getElementById('GKTStatus'), model: this.model });
    this.view.render();

    const problems = browserProblemText(this.window);
    if (problems) {
      this.model.setState('Error', { errorText: problems });
      return;
    }

    this.model.setState('WaitXML');
    this.bridge = new MessageBridge({ model: this.model, window: this.window, trustedDomain: this.trustedDomain });
    this.startXmlTimeLimit();
    this.window.addEventListener('message', (event) => this.bridge.handleMessage(event));
    if (!popup) this.runSelfTest();
  }

  // A popup without opener starts nothing: it replaces "Lade Dialog..." with the reason,
  // where it stays for as long as the window does (an alert box would block the window
  // until clicked and leave "Lade Dialog..." behind), and tells screen readers too.
  showNoOpener() {
    const document = this.window.document;
    const [headline, ...lines] = LOST_CALLER_LINES;
    $(document.getElementById('GKTDialog')).find('.modal-body').empty()
      .append($('<p>').append($('<b>').text(headline)), lines.map((line) => $('<p>').text(line)));
    document.getElementById('GKTStatus').textContent = headline;
  }

  // Enters Error when no request has been taken within the limit; a request taken in time
  // runs to its end, however long it takes.
  startXmlTimeLimit() {
    this.window.setTimeout(() => {
      if (!this.bridge.hasGotXML) this.model.setState('Error', { statusNoXml: true });
    }, XML_TIME_LIMIT_MS);
  }

  // Standalone mode: sends the version query as the request and logs what comes back.
  runSelfTest() {
    this.bridge.claimRequest();
    this.model.sendRequest({ xml: APIVERSION_REQUEST }).then(
      (response) => console.log(SELF_TEST_MARKER, response),
      // The dialog shows the failure; the console gets only the success.
      () => {},
    );
  }
}
