// Type declarations of the GKT client library for host applications.

/** The library's own version (semver of its JavaScript API), independent of the service's. */
export const VERSION: string;

/** The service's reply record, passed on as the dialog received it. */
export interface GktResponse {
  status: number;
  message: string;
  xml: string;
}

export interface GktRequest {
  /** The WCS request to run; must hold more than white space. */
  xml: string;
  /** When true, the dialog asks the user to put the card on the terminal first. */
  requiresCard?: boolean;
  /** Shown while the dialog waits for the card, for example "Erwachsener". */
  cardType?: string;
}

/** A request as the dialog receives it. */
export interface GktSentRequest {
  xml: string;
  requiresCard: boolean;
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
  /** The window that opens the dialog. Default the global window; a unit test passes a fake. */
  window?: GktHostWindow;
}

/** A message event as the library reads it: who sent it, from which origin, and its data. */
export interface GktMessageEvent {
  readonly source: unknown;
  readonly origin: string;
  readonly data: unknown;
}

/** The dialog's window, as the library uses it; a browser's `Window` is one. */
export interface GktDialogWindow {
  readonly closed: boolean;
  /** `href` throws while the window shows a page of another origin. */
  readonly location: { readonly href: string; replace(url: string): void };
  postMessage(message: string, targetOrigin: string): void;
  close(): void;
  focus(): void;
}

/** The window the dialog is opened from, as the library uses it; a browser's `Window` is one. */
export interface GktHostWindow {
  readonly location: { readonly href: string };
  open(url: string, target: string, features: string): GktDialogWindow | null;
  addEventListener(type: 'message', listener: (event: GktMessageEvent) => void): void;
  addEventListener(type: 'pagehide', listener: () => void): void;
  removeEventListener(type: 'message', listener: (event: GktMessageEvent) => void): void;
  removeEventListener(type: 'pagehide', listener: () => void): void;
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

/** The codes of the library itself. */
export type GktLibraryErrorCode =
  | 'invalid_request'
  | 'popup_blocked'
  | 'popup_closed'
  | 'opener_severed'
  | 'dialog_unreachable'
  | 'timeout'
  | 'aborted'
  | 'busy'
  | 'request_not_sent';

/** The dialog's own codes, passed on unchanged. */
export type GktDialogErrorCode =
  | 'versionCheckFailReason' | 'terminalCheckFailReason'
  | 'status400' | 'status405'
  | 'status520' | 'status521' | 'status522' | 'status523' | 'status524' | 'status525'
  | 'statusNoXml';

/** The dialog's free texts, under codes of their own; the text is in `dialogText`. */
export type GktDialogTextErrorCode =
  | 'service_timeout'
  | 'service_call_failed'
  | 'hrsproxy_version_missing'
  | 'unknown_status'
  | 'browser_unsupported'
  | 'dialog_error';

/** The dialog's refusal of this page's origin: sent as the bare code, or as the text by older dialogs. */
export type GktOriginErrorCode = 'untrusted_origin';

export type GktErrorCode = GktLibraryErrorCode | GktDialogErrorCode | GktDialogTextErrorCode | GktOriginErrorCode;

/** Every code a request can end with, frozen. */
export const ERROR_CODES: readonly GktErrorCode[];

export class GktClientError extends Error {
  /** Throws a TypeError for a code outside the library's table. */
  constructor(code: GktErrorCode, fields?: { answered?: boolean; dialogText?: string; diagnosis?: string; reason?: string });
  readonly name: 'GktClientError';
  readonly code: GktErrorCode;
  /** English, for the developer. */
  readonly message: string;
  /** German, for the user, to be shown as it is. */
  readonly userMessage: string;
  /** Whether the same request may succeed when tried again. */
  readonly retryable: boolean;
  /** popup_closed only: whether the dialog had come up and answered the handshake. */
  readonly answered?: boolean;
  /** The dialog's own text, for the codes of its free texts (and untrusted_origin from older dialogs). */
  readonly dialogText?: string;
  /**
   * The errors of the dialog: its diagnosis for support, the lines of its information box
   * (the code, the time, the service, the HRSProxy's address, the log file), without XML or
   * patient data. Absent for the library's own errors and from a dialog that sends none
   * (an older service).
   */
  readonly diagnosis?: string;
  /** invalid_request only: what is wrong with the request. */
  readonly reason?: string;
}

export function createClient(options?: GktClientOptions): GktClient;

export interface GktMockClientOptions {
  /**
   * Answers each request instead of the dialog: a Response record resolves it, an error code
   * rejects it with that GktClientError, and an error thrown or rejected is passed on as it is.
   */
  respond(request: GktSentRequest): GktResponse | GktErrorCode | Promise<GktResponse | GktErrorCode>;
}

export interface GktMockClient extends GktClient {
  /** The requests sent so far, as the dialog would have received them. */
  readonly requests: ReadonlyArray<GktSentRequest>;
}

/** A client with the same interface that opens no window, for a host application's tests. */
export function createMockClient(options: GktMockClientOptions): GktMockClient;
