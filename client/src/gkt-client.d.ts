// Type declarations of the GKT client library for host applications.

/** The service's reply record, passed on as the dialog received it. */
export interface GktResponse {
  status: number;
  message: string;
  xml: string;
}

export interface GktRequest {
  /** The WCS request to run; must not be empty. */
  xml: string;
  /** When true, the dialog asks the user to put the card on the terminal first. */
  requiresCard?: boolean;
  /** Shown while the dialog waits for the card, for example "Erwachsener". */
  cardType?: string;
}

export interface GktRequestOptions {
  /** Aborting closes the window and rejects with `aborted`. */
  signal?: AbortSignal;
  /** Milliseconds from the open to the answer; none by default (a card may take a while). */
  timeout?: number;
}

export interface GktClientOptions {
  /** The dialog's address; the library adds the popup marker. Default http://localhost:7501/ */
  dialogUrl?: string;
  /** Milliseconds the dialog has to answer the first ping. Default 8000. */
  handshakeTimeout?: number;
  /** Close the window once the dialog has answered (result or dialog error). Default true. */
  closeWhenDone?: boolean;
  /** The window that opens the dialog. Default the global window. */
  window?: Window;
}

/** A window opened in the click, to which the request follows once it is ready. */
export interface GktPendingRequest {
  /** Takes the window to the dialog and sends the request; a second call returns the same promise. */
  send(request: GktRequest): Promise<GktResponse>;
  /** Closes the window and rejects with `aborted`. */
  cancel(): void;
}

export interface GktClient {
  /** Opens the dialog (call it directly in a click handler) and runs one request. */
  request(request: GktRequest, options?: GktRequestOptions): Promise<GktResponse>;
  /** Opens a blank window now, for a request whose XML is still being fetched. */
  open(options?: GktRequestOptions): GktPendingRequest;
  /** True while a request runs. */
  readonly busy: boolean;
  /** Brings the running request's window to the front. */
  focus(): void;
}

export type GktLibraryErrorCode =
  | 'popup_blocked'
  | 'popup_closed'
  | 'opener_severed'
  | 'dialog_unreachable'
  | 'timeout'
  | 'aborted'
  | 'busy';

export type GktDialogErrorCode =
  | 'status400' | 'status405'
  | 'status520' | 'status521' | 'status522' | 'status523' | 'status524' | 'status525'
  | 'versionCheckFailReason' | 'terminalCheckFailReason' | 'statusNoXml';

export class GktClientError extends Error {
  readonly name: 'GktClientError';
  /** A library code, a dialog code, or the dialog's error text. */
  readonly code: GktLibraryErrorCode | GktDialogErrorCode | (string & {});
  /** popup_closed only: whether the dialog had come up and answered the handshake. */
  readonly answered?: boolean;
}

export function createClient(options?: GktClientOptions): GktClient;
